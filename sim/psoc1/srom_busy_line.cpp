// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/srom_busy_line.h"

namespace vendrix::sim {

void SromBusyLine::start(double nowUs, double takeLineUs, double busyUs)
{
    running_ = true;
    settling_ = false;
    takeUs_ = nowUs + takeLineUs;
    endUs_ = nowUs + busyUs;
    zeroClocks_ = 0;
}

void SromBusyLine::cancel()
{
    running_ = false;
    settling_ = false;
}

bool SromBusyLine::clock(double nowUs, bool hostLine)
{
    if (running_) {
        if (nowUs < endUs_) {
            if (hostLine)
                ++bitsWhileBusy_;
            return false; // a running function does not hear the clock
        }
        // The end of the function is noticed only here, at the first clock at or after endUs_.
        // That same clock already falls under the settling rule below: a 0 counts as the first of
        // the 40, a 1 is lost.
        running_ = false;
        settling_ = true;
        zeroClocks_ = 0;
    }
    if (!settling_)
        return true;
    if (hostLine) {
        ++bitsLost_;
        zeroClocks_ = 0;
        return false;
    }
    // The 40th zero clock still returns false, so the earliest bit heard is the one after it.
    if (++zeroClocks_ >= kZeroClocksAfterBusy)
        settling_ = false;
    return false; // the zero clocks themselves frame nothing
}

} // namespace vendrix::sim
