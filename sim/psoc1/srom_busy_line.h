// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SDATA around an SROM function, in time: the part takes the line high a few
// microseconds after the call, releases it when the function is done, and
// then hears nothing until the host has given 40 zero clocks; a 1 bit before
// that is lost (and counted), and the count of zero clocks starts again.

namespace vendrix::sim {

class SromBusyLine {
public:
    static constexpr int kZeroClocksAfterBusy = 40;

    void start(double nowUs, double takeLineUs, double busyUs);
    void cancel();

    // The function is still running at `nowUs`.
    bool busy(double nowUs) const { return running_ && nowUs < endUs_; }
    // The part holds SDATA high at `nowUs`.
    bool holdsLineHigh(double nowUs) const { return busy(nowUs) && nowUs >= takeUs_; }

    // One clock at `nowUs` with the host's SDATA level. Returns true when the
    // part hears it (no function running and the zero clocks given).
    bool clock(double nowUs, bool hostLine);

    // 1 bits the host sent after a function ended but before 40 zero clocks.
    int bitsLost() const { return bitsLost_; }
    void forgetBitsLost() { bitsLost_ = 0; }
    // 1 bits the host sent while the function ran: a vector to a busy part,
    // which the documents say nothing about.
    int bitsWhileBusy() const { return bitsWhileBusy_; }
    void forgetBitsWhileBusy() { bitsWhileBusy_ = 0; }

private:
    bool running_ = false;
    bool settling_ = false; // done, waiting for the zero clocks
    double takeUs_ = 0.0;
    double endUs_ = 0.0;
    int zeroClocks_ = 0;
    int bitsLost_ = 0;
    int bitsWhileBusy_ = 0;
};

} // namespace vendrix::sim
