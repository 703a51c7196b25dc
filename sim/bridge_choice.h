#pragma once
// Which bridge back end a front end drives, from its start options: the real
// CH341A board, or the simulated programmer with a part attached; optionally
// paced like a real board and traced to a file. The window and the command
// line both start through here.

#include "link/ch341.h"
#include "sim/simulated_ch341.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace vendrix {

struct BridgeChoice {
    std::string simulatePart;   // empty: the real bridge
    bool supplySwitch = false;  // the simulated board switches the target's supply with D0
    bool paced = false;         // the simulated bridge takes as long as a real board
    std::string traceFile;      // empty: no trace
};

struct ChosenBridge {
    std::shared_ptr<Ch341Backend> backend;          // nullptr: no back end (every call fails)
    std::shared_ptr<sim::SimulatedCh341> simulated; // the simulated board, when simulating
    std::unique_ptr<std::ostream> trace;            // keeps the trace file open
    std::string error;                              // why nothing could be chosen

    bool ok() const { return error.empty(); }
    bool isSimulated() const { return simulated != nullptr; }
};

// Builds the back end; does not install or open it. Fails for an unknown
// part name or a trace file that cannot be written.
ChosenBridge ChooseBridge(const BridgeChoice& choice);

} // namespace vendrix
