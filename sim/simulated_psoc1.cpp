#include "sim/simulated_psoc1.h"

#include <algorithm>

namespace vendrix::sim {

SimulatedPsoc1::SimulatedPsoc1(const DeviceInfo& part)
    : part_(part), flash_(part.flashSizeKB, part.bankCount)
{
    restoreDefaultBusyTimes();
    sromCalls_.reserve(1024);
}

std::shared_ptr<SimulatedPsoc1> SimulatedPsoc1::forPart(std::string_view partName)
{
    const DeviceInfo* part = FindDeviceByName(partName);
    return part ? std::make_shared<SimulatedPsoc1>(*part) : nullptr;
}

void SimulatedPsoc1::refuseSromCall(uint8_t function, std::optional<uint8_t> blockOrTable)
{
    refusals_.emplace_back(function, blockOrTable);
}

void SimulatedPsoc1::clearFaults()
{
    refusals_.clear();
    idOverride_.reset();
    restoreDefaultBusyTimes();
}

void SimulatedPsoc1::restoreDefaultBusyTimes()
{
    for (int f = 0; f < 256; ++f)
        busyTimes_[f] = DefaultBusyTime(static_cast<uint8_t>(f));
}

// ---- Power, reset and the entry windows.

void SimulatedPsoc1::setSupply(bool on)
{
    if (!on) {
        mode_ = Mode::Unpowered;
        forgetVolatileState();
        return;
    }
    if (mode_ != Mode::Unpowered)
        return;
    if (xresHigh_) {
        mode_ = Mode::HeldInReset;
    } else {
        mode_ = Mode::StartingUp;
        powerUpReads_ = 0;
    }
}

void SimulatedPsoc1::setXres(bool high)
{
    xresHigh_ = high;
    if (mode_ == Mode::Unpowered)
        return;
    if (high) {
        mode_ = Mode::HeldInReset;
        forgetVolatileState();
    } else if (mode_ == Mode::HeldInReset) {
        mode_ = Mode::AwaitingFirstClock;
    }
}

// The part wants the first entry bits within 125 us of XRES falling; the next
// bridge call comes a USB round trip later, so by then it has booted.
void SimulatedPsoc1::beginBridgeCall()
{
    if (mode_ == Mode::AwaitingFirstClock)
        mode_ = Mode::RunningFirmware;
}

void SimulatedPsoc1::letTimePass()
{
    if (mode_ == Mode::AwaitingFirstClock || mode_ == Mode::StartingUp)
        mode_ = Mode::RunningFirmware;
}

bool SimulatedPsoc1::startupRead(bool hostLine)
{
    ++powerUpReads_;
    if (powerUpReads_ <= readyReads_)
        return true;   // still starting: the part holds SDATA high
    if (powerUpReads_ > readyReads_ + 1 + kReadyWindowReads)
        mode_ = Mode::RunningFirmware;
    return hostLine;
}

void SimulatedPsoc1::forgetVolatileState()
{
    registers_.reset();
    sram_.fill(0x00);
    framer_.reset();
    answering_ = false;
    busyLine_.cancel();
}

// ---- The wire.

bool SimulatedPsoc1::clock(bool hostDrives, bool hostLevel)
{
    const bool hostLine = hostDrives && hostLevel;
    switch (mode_) {
    case Mode::StartingUp:
        if (!startupDone())
            return true;   // clocks before ready are not heard
        mode_ = Mode::Programming;
        break;
    case Mode::AwaitingFirstClock:
        mode_ = Mode::Programming;
        break;
    case Mode::Programming:
        break;
    default:
        return hostLine;
    }
    return programmingClock(hostLine);
}

bool SimulatedPsoc1::readPin(bool hostDrives, bool hostLevel)
{
    const bool hostLine = hostDrives && hostLevel;
    switch (mode_) {
    case Mode::StartingUp:
        return startupRead(hostLine);
    case Mode::Programming:
        if (busyLine_.busy() && busyLine_.read())
            return true;
        return answerBit().value_or(hostLine);
    default:
        return hostLine;
    }
}

bool SimulatedPsoc1::programmingClock(bool hostLine)
{
    if (busyLine_.busy()) {
        bool high = false;
        if (busyLine_.clock(high))
            return high || hostLine;   // a running function does not hear the clock
    }
    const bool line = answerBit().value_or(hostLine);
    hear(line);
    return line;
}

std::optional<bool> SimulatedPsoc1::answerBit() const
{
    const int bit = framer_.nextBit();
    if (!answering_ || bit < kFirstAnswerBit || bit > kLastAnswerBit)
        return std::nullopt;
    return ((answer_ >> (kLastAnswerBit - bit)) & 1) != 0;
}

void SimulatedPsoc1::hear(bool bit)
{
    switch (framer_.push(bit)) {
    case VectorFramer::Event::AddressKnown:
        prepareAnswer();
        break;
    case VectorFramer::Event::VectorDone:
        answering_ = false;
        carryOut(framer_.vector());
        break;
    case VectorFramer::Event::None:
        break;
    }
}

void SimulatedPsoc1::prepareAnswer()
{
    const IsspVector& v = framer_.vector();
    answering_ = IsRead(v.opcode);
    if (v.opcode == IsspOpcode::ReadMemory)
        answer_ = sram_[v.address];
    else if (v.opcode == IsspOpcode::ReadRegister)
        answer_ = registers_.read(v.address);
}

void SimulatedPsoc1::carryOut(const IsspVector& v)
{
    if (v.opcode == IsspOpcode::WriteMemory) {
        sram_[v.address] = v.data;
    } else if (v.opcode == IsspOpcode::WriteRegister) {
        // Any instruction other than the supervisory call (the trim strings
        // use some) changes nothing a programmer can see.
        if (registers_.write(v.address, v.data) && registers_.codeIsSupervisoryCall())
            callSrom(registers_.a());
    }
}

// ---- SROM calls.

void SimulatedPsoc1::callSrom(uint8_t function)
{
    SromCall call{function, flashBank(), sram_[srom::kBlockIdAddress], false};
    if (!isRefused(call)) {
        const auto id = idOverride_.value_or(std::pair<uint8_t, uint8_t>{0x00, part_.partCode});
        call.ran = RunSromFunction(function, SromTarget{sram_, flash_, call.bank, part_.partCode, id.first, id.second});
    }
    sromCalls_.push_back(call);
    if (call.ran)
        busyLine_.start(busyTimes_[function]);
}

bool SimulatedPsoc1::isRefused(const SromCall& call) const
{
    return std::any_of(refusals_.begin(), refusals_.end(), [&](const auto& r) {
        return r.first == call.function && (!r.second || *r.second == call.blockOrTable);
    });
}

// The bank register's high bits are not wired on parts with fewer banks; a
// single-bank part ignores it.
int SimulatedPsoc1::flashBank() const { return registers_.flashBankSelect() & (flash_.bankCount() - 1); }

} // namespace vendrix::sim
