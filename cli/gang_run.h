// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One chain of commands on several bridges at once: a thread per bridge, each
// with its own session, image, status texts and back end. A bridge that fails
// ends its own chain only; Ctrl-C stops every bridge between blocks.

#include "cli/command_registry.h"
#include "cli/production_log.h"
#include "cli/serial_numbers.h"
#include "cli/session.h"
#include "app/bridge_choice.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vendrix::cli {

struct GangBridge {
    size_t index = 0; // in bus order (or in the --simulate list)
    std::string port; // stable USB port path, or "sim-N"
    std::string simulatedPart;
    ChosenBridge bridge; // built, not yet opened
};

struct GangPlan {
    GlobalOptions options;
    std::vector<ParsedCommand> chain;
    std::optional<SerialSpec> serial;
    SerialCounter* serials = nullptr; // with serial
    ProductionLog* log = nullptr;     // nullptr: no log
    bool several = true;              // prefix every line with the bridge
};

struct BridgeOutcome {
    RunRecord record;
    bool ok = false;
};

// The prefix of each output line of a bridge, e.g. "[2 1-1.3] ".
std::string BridgePrefix(size_t index, const std::string& port);

// Runs the plan's chain on every bridge at once and waits for all of them.
// Outcomes come in the order of `bridges`.
std::vector<BridgeOutcome> RunGang(std::vector<GangBridge> bridges, const GangPlan& plan, std::ostream& out,
                                   std::ostream& err);

// The table printed after a run of several bridges.
std::string GangSummaryTable(const std::vector<BridgeOutcome>& outcomes);

// 0 when every bridge succeeded, else 1.
int GangExitStatus(const std::vector<BridgeOutcome>& outcomes);

} // namespace vendrix::cli
