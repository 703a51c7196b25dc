// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ch341/simulated_ch341.h"

#include <string>

namespace vendrix::sim {
namespace {

constexpr uint8_t kD0 = kBoardD0;
constexpr uint8_t kD3 = kBoardD3;
constexpr uint8_t kD5 = kBoardD5;
// What our bit stream gives a reset pulse before the clock that ends it: the
// part wants at least 10 us.
constexpr double kXresPulseUs = 15.0;

// CH341SetOutput's enable bits.
constexpr ULONG kEnableDataLow = 0x01;      // data bits 7..0 valid
constexpr ULONG kEnableDirectionLow = 0x02; // direction bits 7..0 valid

// CH341StreamSPI4's chip-select argument: bit 7 enables it, bits 1..0 pick D0..D2.
constexpr ULONG kChipSelectEnable = 0x80;

} // namespace

void SimulatedCh341::attach(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring)
{
    std::lock_guard lock(mutex_);
    pins_.attach(std::move(target), wiring);
}

void SimulatedCh341::detach()
{
    std::lock_guard lock(mutex_);
    pins_.detach();
}

std::shared_ptr<SimulatedPsoc1> SimulatedCh341::target() const
{
    std::lock_guard lock(mutex_);
    return pins_.target();
}

void SimulatedCh341::setWiringFault(WiringFault fault)
{
    std::lock_guard lock(mutex_);
    pins_.setWiringFault(fault);
}

void SimulatedCh341::setPresent(bool present)
{
    std::lock_guard lock(mutex_);
    if (!present && present_)
        unplug();
    else if (present && !present_)
        present_ = true;
}

void SimulatedCh341::vanishAfterCalls(int n)
{
    std::lock_guard lock(mutex_);
    callsBeforeVanishing_ = n < 0 ? -1 : n;
}

void SimulatedCh341::setTiming(const BridgeTiming& timing)
{
    std::lock_guard lock(mutex_);
    pins_.setTiming(timing);
}

// An unplugged chip lets go of its pins and forgets its stream mode.
void SimulatedCh341::unplug()
{
    present_ = false;
    open_ = false;
    callsBeforeVanishing_ = -1;
    msbFirst_ = false;
    pins_.releaseAll();
    pins_.letTimePass();
}

bool SimulatedCh341::beginCall(BridgeCall kind)
{
    if (callsBeforeVanishing_ == 0)
        unplug();
    else if (callsBeforeVanishing_ > 0)
        --callsBeforeVanishing_;
    if (!present_ || !open_)
        return false;
    pins_.beginBridgeCall(kind);
    return true;
}

BridgeError SimulatedCh341::lastFailure() const
{
    std::lock_guard lock(mutex_);
    if (present_)
        return {BridgeStatus::Closed, "found the bridge closed"};
    return {BridgeStatus::Gone, "lost the bridge"};
}

OpenResult SimulatedCh341::open()
{
    std::lock_guard lock(mutex_);
    if (!present_)
        return OpenResult::Failure(BridgeStatus::Absent, "no CH341A bridge found");
    open_ = true;
    pins_.beginBridgeCall(BridgeCall::Open);
    return OpenResult::Opened();
}

void SimulatedCh341::close()
{
    std::lock_guard lock(mutex_);
    if (beginCall(BridgeCall::Close))
        open_ = false;
}

bool SimulatedCh341::setD5D0(ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(BridgeCall::SetD5D0))
        return false;
    pins_.setPins(static_cast<uint8_t>(dirOut), static_cast<uint8_t>(dataOut));
    return true;
}

bool SimulatedCh341::setOutput(ULONG enable, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(BridgeCall::SetOutput))
        return false;
    uint8_t outputs = pins_.outputs();
    uint8_t levels = pins_.levels();
    if (enable & kEnableDirectionLow)
        outputs = static_cast<uint8_t>(dirOut & kBoardSettablePins);
    if (enable & kEnableDataLow)
        levels = static_cast<uint8_t>(dataOut & kBoardSettablePins);
    pins_.setPins(outputs, levels);
    return true;
}

bool SimulatedCh341::getInput(ULONG& status)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(BridgeCall::GetInput))
        return false;
    status = pins_.readPins();
    return true;
}

bool SimulatedCh341::setStream(ULONG mode)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(BridgeCall::SetStream))
        return false;
    msbFirst_ = (mode & 0x80) != 0;
    return true;
}

bool SimulatedCh341::bitStreamSpi(ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    if (length > kMaxBitStreamClocks) // refused by the library, before any USB traffic
        return false;
    if (!beginCall(BridgeCall::BitStream))
        return false;
    if (length == 0)
        return true;
    pins_.makeOutputs(kD0 | kD3);
    pins_.setLevel(kD3, false); // pulses start from, and end at, SCLK low
    for (ULONG i = 0; i < length; ++i) {
        const uint8_t out = buffer[i];
        pins_.setDriven(kD5, !(out & kStreamReleaseSdata));
        pins_.setLevel(kD5, out & kD5);
        // A clock that releases XRES comes after a full reset pulse.
        if (pins_.driven(kD0) && !(out & kD0))
            pins_.waitUs(kXresPulseUs);
        pins_.setLevel(kD0, out & kD0);
        pins_.applyD0();
        const bool sdata = pins_.clockTarget();
        buffer[i] = static_cast<uint8_t>((out & ~kBoardD7) | (sdata ? kBoardD7 : 0));
    }
    return true;
}

bool SimulatedCh341::streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(BridgeCall::StreamSpi4))
        return false;
    const uint8_t selectPin = (chipSelect & kChipSelectEnable) ? static_cast<uint8_t>(1u << (chipSelect & 0x03)) : 0;
    pins_.makeOutputs(kD3 | kD5 | selectPin);
    pins_.setLevel(kD3, false);
    if (selectPin) {
        pins_.setLevel(selectPin, false);
        pins_.applyD0();
    }
    for (ULONG i = 0; i < length; ++i)
        buffer[i] = shiftByte(buffer[i]);
    if (selectPin) {
        pins_.setLevel(selectPin, true);
        pins_.applyD0();
    }
    return true;
}

double SimulatedCh341::nowUs()
{
    std::lock_guard lock(mutex_);
    return pins_.nowUs();
}

uint8_t SimulatedCh341::shiftByte(uint8_t out)
{
    uint8_t in = 0;
    for (int k = 0; k < 8; ++k) {
        const int bit = msbFirst_ ? 7 - k : k;
        pins_.setLevel(kD5, (out >> bit) & 1);
        if (pins_.clockTarget())
            in = static_cast<uint8_t>(in | (1u << bit));
    }
    return in;
}

std::shared_ptr<SimulatedCh341> MakeSimulatedProgrammer(std::string_view partName, D0Wiring wiring)
{
    auto target = SimulatedPsoc1::forPart(partName);
    if (!target)
        return nullptr;
    auto bridge = std::make_shared<SimulatedCh341>();
    bridge->attach(std::move(target), wiring);
    return bridge;
}

} // namespace vendrix::sim
