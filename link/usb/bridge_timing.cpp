// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/bridge_timing.h"

#include "link/usb/ch341_packets.h"
#include "link/usb/usb_wire_time.h"

#include <cmath>
#include <vector>

namespace vendrix {

unsigned BridgeTiming::bitClockPauseUs() const
{
    return clockPauseUs > 0 ? static_cast<unsigned>(std::ceil(clockPauseUs)) : 0u;
}

double BridgeTiming::bitClockUs() const
{
    const int steps = bitClockPauseUs() ? ch341usb::kUioStepsPerClock : ch341usb::kUioStepsPerUnpausedClock;
    return steps * uioInstructionUs + bitClockPauseUs();
}

double BridgeTiming::clockPeriodUs(BridgeCall call) const
{
    return call == BridgeCall::StreamSpi4 ? spiByteUs / 8.0 : bitClockUs();
}

double BridgeTiming::callUs(BridgeCall call, ULONG length) const
{
    using namespace ch341usb;
    switch (call) {
    case BridgeCall::Open:
    case BridgeCall::Close: return 0.0;
    case BridgeCall::SetD5D0:
    case BridgeCall::SetOutput: return TransferUs(EncodeSetPins({}), *this);
    case BridgeCall::GetInput: return TransferUs(EncodeGetStatus(), *this);
    case BridgeCall::SetStream: return TransferUs(EncodeStreamMode(), *this);
    case BridgeCall::BitStream: {
        const std::vector<uint8_t> zeros(length, 0x00);
        UioPins pins;
        return TransferUs(EncodeBitStream(zeros.data(), zeros.size(), pins, bitClockPauseUs()), *this);
    }
    case BridgeCall::StreamSpi4: {
        const std::vector<uint8_t> zeros(length, 0x00);
        return TransferUs(EncodeSpiStream(zeros.data(), zeros.size()), *this);
    }
    }
    return 0.0;
}

double BridgeTiming::callOverheadUs(BridgeCall call) const
{
    switch (call) {
    case BridgeCall::BitStream: return callUs(call, 1) - bitClockUs();
    case BridgeCall::StreamSpi4: return callUs(call, 1) - spiByteUs;
    default: return callUs(call);
    }
}

const BridgeTiming& BridgeTiming::RealBoard()
{
    static const BridgeTiming model;
    return model;
}

} // namespace vendrix
