// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/busy_time.h"

#include "sim/psoc1/srom_functions.h"

namespace vendrix::sim {

// Maps an SROM function code to its busy range in microseconds, then turns a range into one
// duration. No state is kept: the caller supplies the random fraction. Codes without a row of
// their own get the same 20 to 60 us as a table read.
BusyRange DocumentedBusyRange(uint8_t function)
{
    switch (function) {
    case srom::kCalibrate0:
    case srom::kCalibrate1: return {100.0, 1500.0};
    case srom::kTableRead: return {20.0, 60.0};
    case srom::kReadBlock: return {60.0, 300.0};
    case srom::kWriteBlock: return {10'000.0, 200'000.0};
    case srom::kEraseBlock: return {5'000.0, 200'000.0};
    case srom::kProtectBlock: return {10'000.0, 200'000.0};
    case srom::kEraseAll: return {20'000.0, 200'000.0};
    case srom::kChecksum: return {500.0, 20'000.0};
    default: return {20.0, 60.0};
    }
}

double PickInRange(BusyRange range, BusyEnd end, double unit)
{
    switch (end) {
    case BusyEnd::Shortest: return range.shortestUs;
    case BusyEnd::Longest: return range.longestUs;
    case BusyEnd::Anywhere: break;
    }
    // With unit 0.25, the range 60 to 300 gives 60 + 0.25 * 240 = 120 us.
    return range.shortestUs + unit * (range.longestUs - range.shortestUs);
}

} // namespace vendrix::sim
