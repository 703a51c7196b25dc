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

// Busy time of each function. Flash writes and erases by the data sheet: a
// block write typically 40 ms, a block erase 10 ms, a bulk erase typically
// 40 ms, and a block erase and write at most 100 ms from 0 to 100 °C, 200 ms
// below 0 °C; the ranges run from a fast part to a cold one, with the typical
// values inside. The calls that only move bytes take tens to hundreds of
// microseconds.
BusyRange DocumentedBusyRange(uint8_t function);

// A value in `range` for `end`; `unit` in [0, 1) places an Anywhere value.
double PickInRange(BusyRange range, BusyEnd end, double unit);

} // namespace vendrix::sim
