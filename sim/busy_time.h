#pragma once
// How long an SROM function keeps the target busy, counted in what the host
// does: SCLK clocks and pin reads (each CH341GetInput is one USB round trip).

#include <climits>
#include <cstdint>

namespace vendrix::sim {

constexpr int kNever = INT_MAX;

// The function is done once `clocks` clocks have passed since the call, or at
// the `reads`-th pin read since the call, whichever comes first.
// {kNever, 501}: SDATA high on reads 1..500, low at read 501.
struct BusyTime {
    int clocks;
    int reads;
    friend bool operator==(const BusyTime&, const BusyTime&) = default;
};

// Busy times of a healthy part: short functions end within the clocks that
// follow the call, flash writes and erases need a few pin reads.
BusyTime DefaultBusyTime(uint8_t function);

} // namespace vendrix::sim
