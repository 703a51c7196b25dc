// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/wire_dump_option.h"

#include <ostream>

namespace vendrix::cli {

void AddWireDumpOption(CLI::App& app, GlobalOptions& options)
{
    app.add_option("--vcd", options.vcdFile,
                   "write the ISSP wire (sclk, sdata, sdata_in, xres) to FILE as a Value Change Dump for GTKWave, "
                   "PulseView or sigrok-cli -P issp")
        ->type_name("FILE");
}

bool CheckWireDumpOption(const GlobalOptions& options, bool severalBridges, std::ostream& err)
{
    if (severalBridges && !options.vcdFile.empty()) {
        err << "vendrix-cli: --vcd follows one bridge; choose it with --device N\n";
        return false;
    }
    return true;
}

} // namespace vendrix::cli
