#include "ui/start_options.h"

namespace vendrix::ui {

WindowStartOptions ParseWindowStartOptions(const std::vector<std::string>& args)
{
    WindowStartOptions options;
    options.bridge.paced = true;
    for (size_t i = 0; i < args.size() && options.ok(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--simulate" || arg == "--trace") {
            if (!hasValue) {
                options.error = arg + " needs a value";
                break;
            }
            (arg == "--simulate" ? options.bridge.simulatePart : options.bridge.traceFile) = args[++i];
        } else if (arg == "--power-on") {
            options.powerOnReset = true;
            options.bridge.supplySwitch = true;   // the simulated board switches the supply with D0
        } else if (arg == "--3v3") {
            options.supply3V3 = true;
        } else {
            options.error = "unknown option '" + arg + "'";
        }
    }
    return options;
}

std::string WindowUsage()
{
    return "Usage: vendrix [--simulate PART [--power-on] [--3v3] [--trace FILE]]\n"
           "\n"
           "Opens the Vendrix window on the CH341A programmer.\n"
           "\n"
           "  --simulate PART  use the simulated programmer with PART attached (e.g. CY8C29466)\n"
           "  --power-on       start in power-on reset mode (D0 switches the target's supply)\n"
           "  --3v3            start with the +3.3 V programming setting\n"
           "  --trace FILE     write every bridge call to FILE\n"
           "  --help           show this text\n";
}

} // namespace vendrix::ui
