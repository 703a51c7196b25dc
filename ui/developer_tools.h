// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The developer tools kept out of the user's sight: the bridge speed test
// and the generator of the packed write-vector table.

#include "link/ch341.h"

#include <optional>
#include <string>

namespace vendrix::ui {

// The packed write-vector table as source text: for each SRAM offset 0..63,
// ", 0x" and the three bytes of WRITE_BYTE with that offset and data 00,
// as ",0x"-separated upper-case hex pairs, all on one line.
std::string WriteBytesTableText();

// Clocks 100 bit streams of 500 entries of a fixed pattern onto the bridge
// and returns the milliseconds taken; nothing when the bridge is absent.
// Leaves the bridge closed.
std::optional<long long> RunBridgeSpeedTest(Ch341Bridge& bridge);

} // namespace vendrix::ui
