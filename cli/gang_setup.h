// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// From the command line's options to a run on several bridges: which bridges
// (real ones in bus order, or one simulated bridge per listed part), the
// serial numbers, the production log, and the summary at the end.

#include "cli/command_registry.h"
#include "cli/session.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vendrix::cli {

struct GangOptions {
    std::string deviceText;                  // the value of --device, empty when not given
    std::vector<std::string> simulatedParts; // --simulate A,B,C
    std::string serialText;                  // --serial
    std::string serialStateFile;             // --serial-state
    bool createSerialState = false;          // --create-serial-state
    std::string logFile;                     // --log
};

// Whether the options ask for the run on several bridges (or for serial
// numbers or a log, which go the same way on one bridge).
bool WantsGangRun(const GangOptions& gang, bool severalBridges);

// Checks what can be checked before any bridge is touched; on a usage error
// returns false with the message.
bool CheckGangOptions(const GlobalOptions& options, const GangOptions& gang, bool severalBridges, std::string& error);

// Runs the chain; returns the exit status (0 every bridge succeeded, 1 not).
int RunGangFromOptions(const GlobalOptions& options, const GangOptions& gang, bool severalBridges,
                       const std::vector<ParsedCommand>& chain, std::ostream& out, std::ostream& err);

} // namespace vendrix::cli
