// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/troubleshooting_options.h"

#include "sim/board/wiring_fault.h"

#include <ostream>

namespace vendrix::cli {

void AddTroubleshootingOptions(CLI::App& app, GlobalOptions& options)
{
    app.add_option("--retries", options.retries,
                   "repeat target entry up to N more times, with a reset or power cycle between (default 0)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    std::string names;
    for (const auto fault : sim::AllWiringFaults())
        names += (names.empty() ? "" : ", ") + std::string(sim::WiringFaultName(fault));
    app.add_option("--wiring-fault", options.wiringFault,
                   "with --simulate: a wiring fault on the simulated board (" + names + ")")
        ->type_name("FAULT");
}

bool CheckTroubleshootingOptions(const GlobalOptions& options, std::ostream& err)
{
    if (options.wiringFault.empty())
        return true;
    if (!sim::WiringFaultByName(options.wiringFault)) {
        err << "vendrix-cli: unknown wiring fault '" << options.wiringFault << "'. Faults:";
        for (const auto fault : sim::AllWiringFaults())
            err << ' ' << sim::WiringFaultName(fault);
        err << "\n";
        return false;
    }
    if (options.simulatePart.empty()) {
        err << "vendrix-cli: --wiring-fault needs --simulate PART\n";
        return false;
    }
    return true;
}

} // namespace vendrix::cli
