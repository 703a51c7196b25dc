#pragma once
// SDATA while an SROM function runs: the part takes the line high from the
// third clock after the call (a USB round trip is long enough to take it at
// once) and releases it when the function is done.

#include "sim/busy_time.h"

namespace vendrix::sim {

class SromBusyLine {
public:
    void start(BusyTime time);
    void cancel() { busy_ = false; }
    bool busy() const { return busy_; }

    // One clock while busy. Returns false when the function has finished by
    // this clock, which then reaches the vector framer as usual; otherwise the
    // part does not hear it and `high` tells whether it holds SDATA high.
    bool clock(bool& high);
    // One pin read while busy. Returns whether SDATA is still held high.
    bool read();

private:
    static constexpr int kClocksBeforeTakingLine = 2;

    BusyTime time_{0, 0};
    int clocks_ = 0;
    int reads_ = 0;
    bool busy_ = false;
};

} // namespace vendrix::sim
