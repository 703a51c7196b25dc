/*
 * Plays a CH341A bridge in memory: host calls change the output enables and levels of its pins,
 * and these become reset or supply changes, clocks and data bits at the attached part. Apart from
 * open, the host calls pass through beginCall, which decides whether the bridge still answers.
 * Public methods take mutex_, and helpers such as setPins and clockTarget rely on it being held.
 * Pin state must be updated before applyD0 or clockTarget runs, because both read outputs and
 * levels as they stand.
 */
#include "sim/simulated_ch341.h"

#include <string>

namespace vendrix::sim {
namespace {

// D0 works XRES or the supply, D3 is SCLK, D5 drives SDATA and D7 reads it back.
constexpr uint8_t kD0 = kPinD0;
constexpr uint8_t kD3 = kPinD3;
constexpr uint8_t kD5 = kPinD5;
constexpr uint8_t kD7 = kPinD7;
constexpr uint8_t kSettablePins = 0x3F;   // D6 and D7 are inputs only

// CH341SetOutput's enable bits.
constexpr ULONG kEnableDataLow = 0x01;       // data bits 7..0 valid
constexpr ULONG kEnableDirectionLow = 0x02;  // direction bits 7..0 valid

// CH341StreamSPI4's chip-select argument: bit 7 enables it, bits 1..0 pick D0..D2.
constexpr ULONG kChipSelectEnable = 0x80;

} // namespace

void SimulatedCh341::attach(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring)
{
    std::lock_guard lock(mutex_);
    if (target_)
        target_->setSupply(false);
    target_ = std::move(target);
    wiring_ = wiring;
    if (!target_)
        return;
    // Matches the record to the pins as they are now, so that applyD0 later reports only real
    // changes to this part.
    d0Applied_ = driven(kD0);
    // Power stays off until XRES has its level, so the part starts up already held in reset or
    // already free of it.
    target_->setSupply(false);
    if (wiring_ == D0Wiring::Xres) {
        target_->setXres(d0Applied_);
        target_->setSupply(true);
    } else {
        target_->setXres(false);
        target_->setSupply(!d0Applied_);
    }
    target_->letTimePass();   // plugged in long before anyone talks to it
}

void SimulatedCh341::detach()
{
    std::lock_guard lock(mutex_);
    if (target_)
        target_->setSupply(false);
    target_.reset();
}

std::shared_ptr<SimulatedPsoc1> SimulatedCh341::target() const
{
    std::lock_guard lock(mutex_);
    return target_;
}

void SimulatedCh341::setPresent(bool present)
{
    std::lock_guard lock(mutex_);
    // Plugging in again restores presence alone; the host has to call open before other calls
    // succeed.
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

// An unplugged chip lets go of its pins and forgets its stream mode.
void SimulatedCh341::unplug()
{
    present_ = false;
    open_ = false;
    callsBeforeVanishing_ = -1;
    // With the pins cleared first, applyD0 sees D0 low: a part held in XRES is let go, and one
    // switched off through D0 gets power.
    outputs_ = 0;
    levels_ = 0;
    msbFirst_ = false;
    applyD0();
    if (target_)
        target_->letTimePass();
}

bool SimulatedCh341::beginCall(ULONG index)
{
    // With a count of 2, two calls pass and the third unplugs the bridge and fails. The count
    // drops before the checks below, so calls refused there use it up too.
    if (callsBeforeVanishing_ == 0)
        unplug();
    else if (callsBeforeVanishing_ > 0)
        --callsBeforeVanishing_;
    if (!present_ || !open_ || index != 0)
        return false;
    if (target_)
        target_->beginBridgeCall();
    return true;
}

OpenResult SimulatedCh341::open(ULONG index)
{
    std::lock_guard lock(mutex_);
    if (!present_)
        return {false, "no CH341A bridge found"};
    if (index != 0)
        return {false, "no CH341A bridge at index " + std::to_string(index)};
    open_ = true;
    if (target_)
        target_->beginBridgeCall();
    return {true, {}};
}

void SimulatedCh341::close(ULONG index)
{
    std::lock_guard lock(mutex_);
    // Pin states are left alone, so a part held in reset through D0 stays there after a close.
    if (beginCall(index))
        open_ = false;
}

bool SimulatedCh341::setD5D0(ULONG index, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(index))
        return false;
    setPins(static_cast<uint8_t>(dirOut & kSettablePins), static_cast<uint8_t>(dataOut & kSettablePins));
    return true;
}

bool SimulatedCh341::setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(index))
        return false;
    // Whichever half the enable bits leave out keeps its present value, and setPins then gets both
    // halves as one step.
    uint8_t outputs = outputs_;
    uint8_t levels = levels_;
    if (enable & kEnableDirectionLow)
        outputs = static_cast<uint8_t>(dirOut & kSettablePins);
    if (enable & kEnableDataLow)
        levels = static_cast<uint8_t>(dataOut & kSettablePins);
    setPins(outputs, levels);
    return true;
}

bool SimulatedCh341::getInput(ULONG index, ULONG& status)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(index))
        return false;
    const bool hostDrives = (outputs_ & kD5) != 0;
    const bool hostLevel = (levels_ & kD5) != 0;
    const bool sdata = target_ ? target_->readPin(hostDrives, hostLevel) : hostDrives && hostLevel;
    status = (outputs_ & levels_ & kSettablePins) | (sdata ? kD7 : 0u);
    return true;
}

bool SimulatedCh341::setStream(ULONG index, ULONG mode)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(index))
        return false;
    msbFirst_ = (mode & 0x80) != 0;
    return true;
}

bool SimulatedCh341::bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    // Being checked ahead of beginCall, a refused length does not use up a call of
    // vanishAfterCalls.
    if (length > kMaxBitStreamClocks)   // refused by the library, before any USB traffic
        return false;
    if (!beginCall(index))
        return false;
    if (length == 0)
        return true;
    outputs_ |= kD0 | kD3 | kD5;
    setLevel(kD3, false);   // pulses start from, and end at, SCLK low
    for (ULONG i = 0; i < length; ++i) {
        const uint8_t out = buffer[i];
        // SDATA and D0 take their levels before the clock, so one byte can end a reset and carry
        // the first bit after it.
        setLevel(kD5, out & kD5);
        setLevel(kD0, out & kD0);
        applyD0();
        const bool sdata = clockTarget();
        // Only the D7 bit is replaced by what was read; the other bits return as sent.
        buffer[i] = static_cast<uint8_t>((out & ~kD7) | (sdata ? kD7 : 0));
    }
    return true;
}

bool SimulatedCh341::streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    if (!beginCall(index))
        return false;
    // 81 selects D1, for example; without bit 7 no pin is touched. If D0 is selected, the part
    // sees the select as a reset or supply change around the transfer.
    const uint8_t selectPin = (chipSelect & kChipSelectEnable) ? static_cast<uint8_t>(1u << (chipSelect & 0x03)) : 0;
    outputs_ |= kD3 | kD5 | selectPin;
    setLevel(kD3, false);
    if (selectPin) {
        setLevel(selectPin, false);
        applyD0();
    }
    for (ULONG i = 0; i < length; ++i)
        buffer[i] = shiftByte(buffer[i]);
    if (selectPin) {
        setLevel(selectPin, true);
        applyD0();
    }
    return true;
}

uint8_t SimulatedCh341::shiftByte(uint8_t out)
{
    uint8_t in = 0;
    for (int k = 0; k < 8; ++k) {
        // The bit read goes back to the position of the bit sent. Sending 80 puts its 1 on the
        // first clock with msbFirst_, on the last without.
        const int bit = msbFirst_ ? 7 - k : k;
        setLevel(kD5, (out >> bit) & 1);
        if (clockTarget())
            in = static_cast<uint8_t>(in | (1u << bit));
    }
    return in;
}

void SimulatedCh341::setPins(uint8_t outputs, uint8_t levels)
{
    // Sampled before the new state overwrites it: only a low-to-high step of SCLK makes a clock,
    // and that clock already carries the new D0 and D5 levels.
    const bool sclkWasHigh = driven(kD3);
    outputs_ = outputs;
    levels_ = levels;
    applyD0();
    if (!sclkWasHigh && driven(kD3))
        clockTarget();
}

// Released, D0 reads low at the target.
void SimulatedCh341::applyD0()
{
    const bool high = driven(kD0);
    if (high == d0Applied_)
        return;
    d0Applied_ = high;
    tellTargetD0(high);
}

void SimulatedCh341::tellTargetD0(bool high)
{
    if (!target_)
        return;
    if (wiring_ == D0Wiring::Xres)
        target_->setXres(high);
    else
        target_->setSupply(!high);
}

bool SimulatedCh341::clockTarget()
{
    const bool hostDrives = (outputs_ & kD5) != 0;
    const bool hostLevel = (levels_ & kD5) != 0;
    // With no part attached the line echoes D5 when it is driven and reads low when it is
    // released.
    return target_ ? target_->clock(hostDrives, hostLevel) : hostDrives && hostLevel;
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
