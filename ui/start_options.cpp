// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start_options.h"

#include <charconv>

namespace vendrix::ui {
namespace {

bool ParseDeviceIndex(const std::string& text, size_t& index)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

WindowStartOptions ParseWindowStartOptions(const std::vector<std::string>& args)
{
    WindowStartOptions options;
    options.bridge.paced = true;
    for (size_t i = 0; i < args.size() && options.ok(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--simulate" || arg == "--trace" || arg == "--vcd") {
            if (!hasValue) {
                options.error = arg + " needs a value";
                break;
            }
            std::string& value = arg == "--simulate" ? options.bridge.simulatePart
                                 : arg == "--trace"  ? options.bridge.traceFile
                                                     : options.bridge.vcdFile;
            value = args[++i];
        } else if (arg == "--power-on") {
            options.powerOnReset = true;
            options.bridge.supplySwitch = true; // the simulated board switches the supply with D0
        } else if (arg == "--3v3") {
            options.supply3V3 = true;
        } else if (arg == "--wire") {
            if (!hasValue || (args[i + 1] != "fast" && args[i + 1] != "safe")) {
                options.error = "--wire needs fast or safe";
                break;
            }
            options.safeWire = args[++i] == "safe";
        } else if (arg == "--usb-emulator") {
            options.bridge.usbEmulator = true;
        } else if (arg == "--device") {
            if (!hasValue || !ParseDeviceIndex(args[i + 1], options.bridge.deviceIndex)) {
                options.error = "--device needs a bridge number (0, 1, ...)";
                break;
            }
            ++i;
        } else {
            options.error = "unknown option '" + arg + "'";
        }
    }
    if (options.ok() && options.bridge.usbEmulator && options.bridge.simulatePart.empty())
        options.error = "--usb-emulator needs --simulate PART";
    return options;
}

std::string WindowUsage()
{
    return "Usage: vendrix [--device N | --simulate PART [--usb-emulator]] [--power-on] [--3v3] [--wire fast|safe]\n"
           "               [--trace FILE] [--vcd FILE]\n"
           "\n"
           "Opens the Vendrix window on the CH341A programmer.\n"
           "\n"
           "  --simulate PART  use the simulated programmer with PART attached (e.g. CY8C29466)\n"
           "  --power-on       start in power-on reset mode (D0 switches the target's supply)\n"
           "  --3v3            start with the +3.3 V programming setting\n"
           "  --wire safe      start with the safe wire: clocks sent one by one (default fast: SPI bytes)\n"
           "  --usb-emulator   with --simulate: drive the simulated board through the real USB back end\n"
           "  --device N       use the N-th CH341A bridge (default 0)\n"
           "  --trace FILE     write every bridge call to FILE\n"
           "  --vcd FILE       write the ISSP wire to FILE as a Value Change Dump (GTKWave, PulseView, sigrok)\n"
           "  --help           show this text\n"
           "  --version        print the version and exit\n";
}

} // namespace vendrix::ui
