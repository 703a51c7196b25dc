// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long an SROM function keeps the part busy, in microseconds, and how
// soon after the call the part takes SDATA. Each function has a range; the
// part picks a value in it for every call from a seeded sequence, or sticks
// to one end of it, so that tests can pin the shortest and the longest part.

#include <cstdint>
#include <limits>

namespace vendrix::sim {

inline constexpr double kNever = std::numeric_limits<double>::infinity();

struct BusyTime {
    double us; // from the call until SDATA is released; kNever: never done
    friend bool operator==(const BusyTime&, const BusyTime&) = default;
};

struct BusyRange {
    double shortestUs;
    double longestUs;
};

// What the part does with the ranges.
enum class BusyEnd {
    Anywhere, // a value from the seeded sequence, anywhere in the range
    Shortest,
    Longest,
};

// The part drives SDATA high this long after an SROM call starts (the public
// host code waits up to about 10 us for it).
inline constexpr BusyRange kTakeLineRange{2.0, 10.0};

// Busy time of each function: flash writes and erases take milliseconds (the
// data sheets give several ms to a few tens of ms for a block write, more for
// a bulk erase, all under the 100 ms the host code allows); the calls that only
// move bytes take tens to hundreds of microseconds.
BusyRange DocumentedBusyRange(uint8_t function);

// A value in `range` for `end`; `unit` in [0, 1) places an Anywhere value.
double PickInRange(BusyRange range, BusyEnd end, double unit);

} // namespace vendrix::sim
