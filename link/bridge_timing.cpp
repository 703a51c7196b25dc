// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/bridge_timing.h"

#include <cmath>

namespace vendrix {

// Estimates durations from the model's figures: one round trip per timed call, plus wire time per
// clock or byte for streams.
double BridgeTiming::unitUs(BridgeCall call) const
{
    switch (call) {
    case BridgeCall::BitStream: return bitClockUs;
    case BridgeCall::StreamSpi4: return spiByteUs;
    default: return 0.0;
    }
}

double BridgeTiming::clockPeriodUs(BridgeCall call) const
{
    return call == BridgeCall::StreamSpi4 ? spiByteUs / 8.0 : bitClockUs;
}

double BridgeTiming::callUs(BridgeCall call, ULONG length) const
{
    switch (call) {
    case BridgeCall::Open:
    case BridgeCall::Close: return 0.0;
    case BridgeCall::BitStream:
    // With the defaults, 765 bit-stream clocks take 1000 + 765 * 5 = 4825 us.
    case BridgeCall::StreamSpi4: return roundTripUs + unitUs(call) * length;
    default: return roundTripUs;
    }
}

unsigned BridgeTiming::bitClockPauseUs() const
{
    const double pause = bitClockUs - 3 * uioInstructionUs;
    // Rounding up never shortens the clock: 5.0 - 3 * 0.75 = 2.75 becomes 3.
    return pause > 0 ? static_cast<unsigned>(std::ceil(pause)) : 0u;
}

const BridgeTiming& BridgeTiming::RealBoard()
{
    static const BridgeTiming model;
    return model;
}

} // namespace vendrix
