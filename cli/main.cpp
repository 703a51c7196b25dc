// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli: the command line front end on the same core as the window.
//
//   vendrix-cli [options] COMMAND [ARGS] [COMMAND [ARGS] ...]
//
// Commands run in order against one image and one target. Each prints the
// status texts exactly as the window shows them. Exit status: 0 all commands
// succeeded, 1 a command failed (the chain stops there), 2 usage error.
// With several bridges (--device all, --device 0,2 or --simulate A,B) the
// chain runs on each at once; exit 0 only when every bridge succeeded.

#include "cli/bridge_files.h"
#include "cli/bridge_selection.h"
#include "cli/command_registry.h"
#include "cli/gang_setup.h"
#include "cli/session.h"
#include "cli/troubleshooting_options.h"
#include "cli/wire_dump_option.h"
#include "common/version_text.h"
#include "target/device_table.h"
#include "target/parts_file.h"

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
    // Parts files first: --simulate may name a part they add.
    for (const std::string& refusal : vendrix::LoadPartsFiles(vendrix::PartsFilePaths()))
        std::cerr << "vendrix-cli: " << refusal << "\n";

    CommandRegistry registry;
    RegisterImageCommands(registry);
    RegisterTargetCommands(registry);
    RegisterDeviceCommands(registry);
    RegisterDoctorCommand(registry);

    GlobalOptions options;
    GangOptions gang;
    CLI::App app{"Vendrix: PSoC 1 programmer for the CH341A bridge", "vendrix-cli"};
    app.prefix_command();
    app.footer(CommandListText(registry));
    app.add_option("--simulate", options.simulatePart,
                   "use the simulated programmer with this part attached (e.g. CY8C27443); a list "
                   "A,B,C attaches one simulated bridge per part, in bus order")
        ->type_name("PART[,PART...]");
    app.add_flag("--power-on", options.powerOnReset, "enter programming mode by power-on reset (default: XRES reset)");
    app.add_flag("--3v3", options.supply3V3, "target supply +3.3 V (default: +5 V)");
    app.add_option("--wire", options.wire,
                   "how the clocks reach the part after entry: fast (bytes of the SPI stream, the default) or "
                   "safe (clocked one by one, slower)")
        ->type_name("fast|safe")
        ->check(CLI::IsMember({"fast", "safe"}));
    app.add_flag("--write-blank-blocks", options.writeBlankBlocks,
                 "program writes blocks of all 00 too (by default the erase leaves them at 00)");
    app.add_option("--trace", options.traceFile,
                   "write every bridge call (and, on USB, every transfer) to FILE as readable text")
        ->type_name("FILE");
    AddWireDumpOption(app, options);
    app.add_option("--device", gang.deviceText,
                   "use the N-th CH341A bridge in bus order (default 0; see 'devices'); 'all' or a list "
                   "0,2,3 runs the commands on each of them at once")
        ->type_name("N|all|N,N,...");
    app.add_option("--serial", gang.serialText,
                   "write a serial number into the image at ADDR before each part is programmed: FIRST, then "
                   "the next for each part; WIDTH 1-8 bytes (default 4), big-endian unless le")
        ->type_name("ADDR:FIRST[:WIDTH[:le|be]]");
    app.add_option("--serial-state", gang.serialStateFile,
                   "keep the next free serial number in FILE, locked, so no two runs hand out the same; "
                   "FILE must exist unless --create-serial-state")
        ->type_name("FILE");
    app.add_flag("--create-serial-state", gang.createSerialState,
                 "start the --serial-state FILE at FIRST when it does not exist yet");
    app.add_option("--log", gang.logFile, "append one JSON line per bridge and run to FILE")->type_name("FILE");
    app.add_flag("--usb-emulator", options.usbEmulator,
                 "with --simulate: run the USB back end over an emulated CH341A (see the traffic with --trace)");
    AddTroubleshootingOptions(app, options);
    app.set_version_flag("--version", vendrix::VersionLine("vendrix-cli"), "print the version and exit");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        app.exit(e);
        return 0;
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    if (!options.simulatePart.empty())
        gang.simulatedParts = SplitList(options.simulatePart);
    for (const auto& part : gang.simulatedParts) {
        if (vendrix::FindDeviceByName(part))
            continue;
        std::cerr << "vendrix-cli: unknown part '" << part << "'. Parts:";
        for (const auto& known : vendrix::DeviceTable())
            std::cerr << ' ' << known.name;
        std::cerr << "\n";
        return 2;
    }

    if (!CheckTroubleshootingOptions(options, std::cerr))
        return 2;

    bool severalBridges = gang.simulatedParts.size() > 1;
    if (!gang.deviceText.empty()) {
        std::string error;
        const auto selection = ParseBridgeSelection(gang.deviceText, error);
        if (!selection) {
            std::cerr << "vendrix-cli: " << error << "\n";
            return 2;
        }
        severalBridges = severalBridges || selection->several;
        if (!selection->several)
            options.deviceIndex = selection->indices.front();
    }

    if (!CheckWireDumpOption(options, severalBridges, std::cerr))
        return 2;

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

    if (const std::string problem = ChainFileNameProblem(chain, severalBridges, !gang.serialText.empty());
        !problem.empty()) {
        std::cerr << "vendrix-cli: " << problem << "\n";
        return 2;
    }

    if (WantsGangRun(gang, severalBridges)) {
        std::string error;
        if (!CheckGangOptions(options, gang, severalBridges, error)) {
            std::cerr << "vendrix-cli: " << error << "\n";
            return 2;
        }
        return RunGangFromOptions(options, gang, severalBridges, chain, std::cout, std::cerr);
    }

    CliSession session(options, std::cout, std::cerr);
    for (auto cmd : chain) {
        if (TakesFileName(cmd))
            cmd.args.front() = BridgeFileName(cmd.args.front(), options.deviceIndex, std::nullopt, error);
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
