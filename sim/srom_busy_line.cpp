#include "sim/srom_busy_line.h"

namespace vendrix::sim {

void SromBusyLine::start(BusyTime time)
{
    time_ = time;
    clocks_ = 0;
    reads_ = 0;
    busy_ = true;
}

bool SromBusyLine::clock(bool& high)
{
    if (clocks_ >= time_.clocks) {
        busy_ = false;
        return false;
    }
    high = clocks_ >= kClocksBeforeTakingLine || reads_ > 0;
    ++clocks_;   // stays below time_.clocks <= INT_MAX: no overflow
    return true;
}

bool SromBusyLine::read()
{
    ++reads_;
    if (reads_ >= time_.reads)
        busy_ = false;
    return busy_;
}

} // namespace vendrix::sim
