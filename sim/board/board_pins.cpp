// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/board/board_pins.h"

namespace vendrix::sim {

void BoardPins::attach(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring)
{
    if (target_)
        target_->setSupply(false);
    target_ = std::move(target);
    wiring_ = wiring;
    if (!target_)
        return;
    d0Applied_ = driven(kBoardD0);
    wire_.applyToPart(*target_);
    powerTarget();
    letTimePass(); // plugged in long before anyone talks to it
}

void BoardPins::setWiringFault(WiringFault fault)
{
    wire_ = FaultyWire(fault);
    if (!target_)
        return;
    wire_.applyToPart(*target_);
    powerTarget();
    letTimePass();
}

// The part's supply and XRES as D0 and the wiring give them. A D0 lead that
// does not reach the part leaves XRES low (its pull-down) and a supply switch
// as it rests, on.
void BoardPins::powerTarget()
{
    const bool d0 = wire_.d0ReachesPart() && d0Applied_;
    target_->setSupply(false);
    if (wiring_ == D0Wiring::Xres) {
        target_->setXres(d0);
        target_->setSupply(wire_.partPowered());
    } else {
        target_->setXres(false);
        target_->setSupply(wire_.partPowered() && !d0);
    }
}

HostLines BoardPins::hostLines() const
{
    return {(outputs_ & kBoardD5) != 0, (levels_ & kBoardD5) != 0, (outputs_ & kBoardD3) != 0,
            (levels_ & kBoardD3) != 0};
}

void BoardPins::detach()
{
    if (target_)
        target_->setSupply(false);
    target_.reset();
}

void BoardPins::setLevel(uint8_t pin, bool high)
{
    levels_ = static_cast<uint8_t>(high ? levels_ | pin : levels_ & ~pin);
}

bool BoardPins::setPins(uint8_t outputs, uint8_t levels)
{
    const bool sclkWasHigh = driven(kBoardD3);
    const HostLines before = hostLines();
    outputs_ = outputs & kBoardSettablePins;
    levels_ = levels & kBoardSettablePins;
    applyD0();
    if (faulty())
        wire_.hostLinesChanged(target_.get(), hostLines());
    const HostLines now = hostLines();
    const bool sdataChanged = before.d5Drives != now.d5Drives || (now.d5Drives && before.d5High != now.d5High);
    if (sclkWasHigh == driven(kBoardD3))
        return false;
    if (sclkWasHigh) {
        if (target_ && sdataChanged)
            target_->noteSdataChangedWithFallingClock();
        finishLateClock();
        return false;
    }
    if (target_ && sdataChanged)
        target_->noteSdataChangedWithRisingClock();
    lastSample_ = lateClocked() ? startLateClock() : clockTarget();
    return true;
}

bool BoardPins::lateClocked() const { return target_ && !faulty() && target_->samplesAfterFallingEdge(); }

bool BoardPins::startLateClock()
{
    passTime(clockPeriodUs_);
    readCoveredByCall_ = true;
    lateClockPending_ = true;
    const HostLines host = hostLines();
    return target_->clockRising(host.d5Drives, host.d5High);
}

void BoardPins::finishLateClock()
{
    if (!lateClockPending_)
        return;
    lateClockPending_ = false;
    const HostLines host = hostLines();
    if (target_)
        target_->clockFalling(host.d5Drives, host.d5High);
}

// Released, D0 reads low at the target.
void BoardPins::applyD0()
{
    const bool high = driven(kBoardD0);
    if (high == d0Applied_)
        return;
    d0Applied_ = high;
    tellTargetD0(high);
}

void BoardPins::tellTargetD0(bool high)
{
    if (!target_ || !wire_.d0ReachesPart() || !wire_.partPowered())
        return;
    if (wiring_ == D0Wiring::Xres)
        target_->setXres(high);
    else
        target_->setSupply(!high);
}

bool BoardPins::clockTarget()
{
    passTime(clockPeriodUs_);
    readCoveredByCall_ = true; // a read inside a stream belongs to the stream
    if (faulty())
        return wire_.clock(target_.get(), hostLines());
    const bool hostDrives = (outputs_ & kBoardD5) != 0;
    const bool hostLevel = (levels_ & kBoardD5) != 0;
    return target_ ? target_->clock(hostDrives, hostLevel) : hostDrives && hostLevel;
}

uint8_t BoardPins::readPins()
{
    if (readCoveredByCall_)
        readCoveredByCall_ = false;
    else
        passTime(timing_.roundTripUs); // a read of its own is a USB round trip
    const bool hostDrives = (outputs_ & kBoardD5) != 0;
    const bool hostLevel = (levels_ & kBoardD5) != 0;
    bool sdata = target_ ? target_->readPin(hostDrives, hostLevel) : hostDrives && hostLevel;
    uint8_t pins = outputs_ & levels_ & kBoardSettablePins;
    if (faulty()) {
        sdata = wire_.readD7(target_.get(), hostLines());
        if ((outputs_ & kBoardD3) == 0 && wire_.releasedD3(target_.get()).value_or(false))
            pins |= kBoardD3;
    }
    return static_cast<uint8_t>(pins | (sdata ? kBoardD7 : 0u));
}

void BoardPins::releaseAll()
{
    outputs_ = 0;
    levels_ = 0;
    applyD0();
}

void BoardPins::beginBridgeCall() { beginBridgeCall(BridgeCall::BitStream); }

void BoardPins::beginBridgeCall(BridgeCall call)
{
    passTime(timing_.callOverheadUs(call));
    clockPeriodUs_ = timing_.clockPeriodUs(call);
    readCoveredByCall_ = true;
}

void BoardPins::beginTimedTransfer()
{
    clockPeriodUs_ = 0.0;
    readCoveredByCall_ = true;
}

void BoardPins::letTimePass()
{
    constexpr double kLongIdleUs = 1'000'000.0;
    passTime(kLongIdleUs);
}

void BoardPins::passTime(double us)
{
    nowUs_ += us;
    if (target_)
        target_->passTime(us);
}

} // namespace vendrix::sim
