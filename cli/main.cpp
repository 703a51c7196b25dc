// vendrix-cli: the command line front end on the same core as the window.
//
//   vendrix-cli [options] COMMAND [ARGS] [COMMAND [ARGS] ...]
//
// Commands run in order against one image and one target. Each prints the
// status texts exactly as the window shows them. Exit status: 0 all commands
// succeeded, 1 a command failed (the chain stops there), 2 usage error.

#include "cli/command_registry.h"
#include "cli/session.h"
#include "common/version_text.h"
#include "target/device_table.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>

using namespace vendrix::cli;

namespace {

std::string CommandListText(const CommandRegistry& registry)
{
    std::ostringstream text;
    text << "Commands (chain several; they run in order):\n";
    for (const CommandSpec* spec : registry.all()) {
        std::string usage = spec->usage;
        if (usage.size() < 24)
            usage.resize(24, ' ');
        text << "  " << usage << " " << spec->help << "\n";
    }
    return text.str();
}

} // namespace

static int RunCli(int argc, char** argv)
{
    CommandRegistry registry;
    RegisterImageCommands(registry);
    RegisterTargetCommands(registry);
    RegisterDeviceCommands(registry);

    GlobalOptions options;
    CLI::App app{"Vendrix: PSoC 1 programmer for the CH341A bridge", "vendrix-cli"};
    app.prefix_command();
    app.footer(CommandListText(registry));
    app.add_option("--simulate", options.simulatePart,
                   "use the simulated programmer with this part attached (e.g. CY8C27443)")
        ->type_name("PART");
    app.add_flag("--power-on", options.powerOnReset, "enter programming mode by power-on reset (default: XRES reset)");
    app.add_flag("--3v3", options.supply3V3, "target supply +3.3 V (default: +5 V)");
    app.add_option("--trace", options.traceFile,
                   "write every bridge call (and, on USB, every transfer) to FILE as readable text")
        ->type_name("FILE");
    app.add_option("--device", options.deviceIndex, "use the N-th CH341A bridge in bus order (default 0; see 'devices')")
        ->type_name("N");
    app.add_flag("--usb-emulator", options.usbEmulator,
                 "with --simulate: run the USB back end over an emulated CH341A (see the traffic with --trace)");
    app.set_version_flag("--version", vendrix::VersionLine("vendrix-cli"), "print the version and exit");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {   // --help, --version
        app.exit(e);
        return 0;
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    if (!options.simulatePart.empty() && !vendrix::FindDeviceByName(options.simulatePart)) {
        std::cerr << "vendrix-cli: unknown part '" << options.simulatePart << "'. Parts:";
        for (const auto& part : vendrix::DeviceTable())
            std::cerr << ' ' << part.name;
        std::cerr << "\n";
        return 2;
    }

    if (options.usbEmulator && options.simulatePart.empty()) {
        std::cerr << "vendrix-cli: --usb-emulator needs --simulate PART\n";
        return 2;
    }

    std::vector<ParsedCommand> chain;
    std::string error;
    if (!ParseCommandChain(registry, app.remaining(), chain, error)) {
        std::cerr << "vendrix-cli: " << error << "\n"
                  << "Run 'vendrix-cli --help' for the commands.\n";
        return 2;
    }

    CliSession session(options, std::cout, std::cerr);
    for (const auto& cmd : chain) {
        if (cmd.spec->run(session, cmd.args) == CommandResult::Failed)
            return 1;
    }
    return 0;
}

// A failure nobody expected (out of memory, say) ends the program with a line
// on standard error and exit status 1, not with an abort.
int main(int argc, char** argv)
{
    try {
        return RunCli(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vendrix-cli: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "vendrix-cli: unexpected failure\n";
    }
    return 1;
}
