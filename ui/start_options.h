// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's start options, parsed in one place:
//   vendrix [--simulate PART [--power-on] [--3v3] [--trace FILE] [--vcd FILE]] [--help] [--version]

#include "app/bridge_choice.h"

#include <string>
#include <vector>

namespace vendrix::ui {

struct WindowStartOptions {
    BridgeChoice bridge;       // which programmer the window drives
    bool powerOnReset = false; // start with "PowerOn Reset" chosen
    bool supply3V3 = false;    // start with "+3.3 V" chosen
    bool safeWire = false;     // start with the safe wire (clocks one by one) chosen
    bool help = false;         // print the usage and quit
    bool version = false;      // print the version and quit
    std::string error;         // why the arguments were refused

    bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name. The window always paces a
// simulated programmer like a real board.
WindowStartOptions ParseWindowStartOptions(const std::vector<std::string>& args);

std::string WindowUsage();

} // namespace vendrix::ui
