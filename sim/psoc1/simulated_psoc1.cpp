// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/simulated_psoc1.h"

#include "sim/psoc1/flash_call_rules.h"

#include <algorithm>
#include <cstdio>

namespace vendrix::sim {
namespace {

// Simulates a PSoC 1 as its programmer sees it: supply, reset, time and clock calls move a mode
// machine, and bits heard while programming pass through the framer into SRAM, registers and SROM
// calls. A call changes flash at once, then the busy line covers the time it would have taken;
// losing power or being reset during that time puts back the blocks not yet reached. Reads travel
// the other way, latched when the address is known and shifted out bit by bit. Injected faults,
// wire violations and undocumented flash writes are recorded alongside for tests to query.
constexpr uint32_t kDefaultSeed = 1;

std::string Hex(uint8_t v)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

} // namespace

SimulatedPsoc1::SimulatedPsoc1(const DeviceInfo& part)
    : part_(part), flash_(part.flashSizeKB, part.bankCount), random_(kDefaultSeed)
{
    sromCalls_.reserve(1024);
}

// Returns null for a part name the device table does not have, so callers must test the result.
std::shared_ptr<SimulatedPsoc1> SimulatedPsoc1::forPart(std::string_view partName)
{
    const DeviceInfo* part = FindDeviceByName(partName);
    return part ? std::make_shared<SimulatedPsoc1>(*part) : nullptr;
}

void SimulatedPsoc1::setPowerUpTiming(double riseUs, double readyUs)
{
    // Keeps 0 <= riseUs_ <= readyUs_. A rise of 50 with ready at 20 becomes 50 and 50, and
    // startupLevel then has no high phase at all.
    riseUs_ = std::max(0.0, riseUs);
    readyUs_ = std::max(riseUs_, readyUs);
}

// A refused call does not run: it writes no return code and starts no busy period, though it is
// still logged. Without a block or table number the refusal matches every call of the function.
void SimulatedPsoc1::refuseSromCall(uint8_t function, std::optional<uint8_t> blockOrTable)
{
    refusals_.emplace_back(function, blockOrTable);
}

// Unlike a refused call, a failed one writes `returnCode` to SRAM and keeps the part busy, but the
// SROM function itself is skipped.
void SimulatedPsoc1::failSromCall(uint8_t function, uint8_t returnCode, std::optional<uint8_t> blockOrTable)
{
    failures_.push_back({function, blockOrTable, returnCode});
}

void SimulatedPsoc1::clearFaults()
{
    refusals_.clear();
    failures_.clear();
    idOverride_.reset();
    pinnedBusy_.fill(std::nullopt);
    glitch_ = nullptr;
    glitched_ = false;
}

bool SimulatedPsoc1::writtenUndocumented(int block) const
{
    // Marks are kept per bank, so the global number is split first: with 128 blocks per bank,
    // block 130 is block 2 of bank 1. In a mark, bank -1 covers the whole flash and blockInBank -1
    // the whole bank.
    const int bank = block / flash_.blocksPerBank();
    const int inBank = block % flash_.blocksPerBank();
    return std::any_of(marks_.begin(), marks_.end(), [&](const UndocumentedWrite& m) {
        return m.bank == -1 || (m.bank == bank && (m.blockInBank == -1 || m.blockInBank == inBank));
    });
}

// ---- Time, power, reset and the entry windows.

void SimulatedPsoc1::passTime(double us)
{
    nowUs_ += us;
    closeMissedWindows();
}

// A part whose entry window has passed boots its firmware and ignores ISSP.
void SimulatedPsoc1::closeMissedWindows()
{
    // The window opens when the part is ready, not when the supply comes on.
    if (mode_ == Mode::StartingUp && nowUs_ > supplyOnUs_ + readyUs_ + kPowerUpEntryWindowUs)
        mode_ = Mode::RunningFirmware;
    if (mode_ == Mode::Entering && nowUs_ > xresFellUs_ + kXresEntryWindowUs) {
        mode_ = Mode::RunningFirmware;
        // Clocks in the entry window already reach the framer, so a vector begun too late must be
        // dropped here.
        forgetVolatileState();
    }
}

void SimulatedPsoc1::setSupply(bool on)
{
    if (!on) {
        mode_ = Mode::Unpowered;
        forgetVolatileState();
        return;
    }
    // Switching on a powered part changes nothing; in particular it does not restart the power-up
    // clock.
    if (mode_ != Mode::Unpowered)
        return;
    // With XRES already high the part waits in reset, and entry then follows the reset path once
    // the line falls.
    if (xresHigh_) {
        mode_ = Mode::HeldInReset;
    } else {
        mode_ = Mode::StartingUp;
        supplyOnUs_ = nowUs_;
    }
}

void SimulatedPsoc1::setXres(bool high)
{
    // Only the rising edge starts the pulse, so repeating a high level does not shorten the
    // measured width.
    if (high && !xresHigh_)
        xresRoseUs_ = nowUs_;
    // Recorded even without power, because setSupply looks at the level when the supply comes on.
    xresHigh_ = high;
    if (mode_ == Mode::Unpowered)
        return;
    if (high) {
        mode_ = Mode::HeldInReset;
        forgetVolatileState();
    } else if (mode_ == Mode::HeldInReset) {
        // The width is judged at the falling edge but counted as a violation only if entry
        // succeeds, in wireClock.
        shortPulse_ = nowUs_ - xresRoseUs_ < kXresPulseUs;
        mode_ = Mode::Entering;
        xresFellUs_ = nowUs_;
        entryClocks_ = 0;
    }
}

// Low until the part drives it high, high until it is ready, then released.
bool SimulatedPsoc1::startupLevel(bool hostLine) const
{
    // With a rise at 50 us and ready at 200 us, the line follows the host at 30 us, is high at 100
    // us and follows the host again from 200 us.
    const double sinceOn = nowUs_ - supplyOnUs_;
    if (sinceOn >= riseUs_ && sinceOn < readyUs_)
        return true;
    return hostLine;
}

void SimulatedPsoc1::forgetVolatileState()
{
    // This must come first: it needs the busy line still running to know that a call was
    // interrupted, and cancel() below ends that.
    cutShortFlashCall();
    registers_.reset();
    sram_.fill(0x00);
    framer_.reset();
    answering_ = false;
    readSettleClocks_ = 0;
    busyLine_.cancel();
}

// ---- The wire.

bool SimulatedPsoc1::clock(bool hostDrives, bool hostLevel)
{
    // A line the host does not drive counts as 0 unless the part drives it.
    return seenByHost(wireClock(hostDrives && hostLevel), false);
}

bool SimulatedPsoc1::readPin(bool hostDrives, bool hostLevel)
{
    return seenByHost(wirePinRead(hostDrives && hostLevel), true);
}

// Samples the line without advancing the framer. clockFalling then delivers the bit, so the pair
// makes up one clock() and each rise needs its fall.
bool SimulatedPsoc1::clockRising(bool hostDrives, bool hostLevel)
{
    return seenByHost(levelInClock(hostDrives && hostLevel), false);
}

void SimulatedPsoc1::clockFalling(bool hostDrives, bool hostLevel) { wireClock(hostDrives && hostLevel); }

// What wireClock would return, without hearing the bit.
bool SimulatedPsoc1::levelInClock(bool hostLine) const
{
    switch (mode_) {
    case Mode::StartingUp:
        if (nowUs_ - supplyOnUs_ < readyUs_)
            return startupLevel(hostLine);
        break;
    case Mode::Entering:
    case Mode::Programming: break;
    default: return hostLine;
    }
    if (busyLine_.busy(nowUs_))
        return busyLine_.holdsLineHigh(nowUs_) || hostLine;
    return answerBit().value_or(hostLine);
}

std::string SimulatedPsoc1::wireViolations() const
{
    std::string found;
    const auto add = [&found](int count, const char* what) {
        // Kinds of violation that did not occur are left out, so an empty result means none was
        // counted.
        if (count > 0)
            found += (found.empty() ? "" : "; ") + std::to_string(count) + " " + what;
    };
    add(dataWithClock_, "SDATA changes in the step that raised SCLK");
    add(dataWithFall_, "SDATA changes in the step that lowered SCLK");
    add(busyLine_.bitsWhileBusy(), "1 bits sent while an SROM function ran");
    add(busyLine_.bitsLost(), "1 bits sent before 40 zero clocks after a busy period");
    add(shortResetPulses_, "XRES pulses shorter than 10 us");
    add(bitsLostAfterRead_, "1 bits sent too soon after a read vector");
    return found;
}

void SimulatedPsoc1::forgetWireViolations()
{
    dataWithClock_ = 0;
    dataWithFall_ = 0;
    busyLine_.forgetBitsLost();
    busyLine_.forgetBitsWhileBusy();
    shortResetPulses_ = 0;
    bitsLostAfterRead_ = 0;
}

// Applies the pending glitch, if any, to what the host reads. The predicate is asked at each
// sample until it accepts one; that level is inverted and the glitch is used up. The part's own
// state is not affected, since it works with the true level.
bool SimulatedPsoc1::seenByHost(bool level, bool pinRead)
{
    if (!glitch_)
        return level;
    LineMoment moment;
    moment.pinRead = pinRead;
    moment.holdsLineHigh = busyLine_.holdsLineHigh(nowUs_);
    if (busyLine_.busy(nowUs_) && !sromCalls_.empty())
        moment.running = sromCalls_.back().function;
    // A clock's level is taken after the part heard it: the answer bit it
    // drove was the one before the framer's next.
    const int bit = framer_.nextBit() - (pinRead ? 0 : 1);
    if (answering_ && bit >= kFirstAnswerBit && bit <= kLastAnswerBit) {
        moment.readFrom = framer_.vector().address;
        moment.answerBit = bit - kFirstAnswerBit;
    }
    moment.level = level;
    if (!glitch_(moment))
        return level;
    glitch_ = nullptr;
    glitched_ = true;
    return !level;
}

bool SimulatedPsoc1::wireClock(bool hostLine)
{
    switch (mode_) {
    case Mode::StartingUp:
        if (nowUs_ - supplyOnUs_ < readyUs_)
            return startupLevel(hostLine); // clocks before ready are not heard
        // The first clock after the part is ready enters programming, and its bit is handled like
        // any other.
        mode_ = Mode::Programming;
        break;
    case Mode::Entering:
        // Zeros ahead of the vector are ignored: the window holds its first 9 bits.
        if ((entryClocks_ > 0 || hostLine) && ++entryClocks_ >= kXresEntryClocks) {
            // The count stays at 0 until the first 1 arrives: after bits 0, 0, 1 it is 1. The
            // clocks of the window also go on to programmingClock below, so the first vector is
            // not lost while entry is being decided.
            mode_ = Mode::Programming;
            if (shortPulse_)
                ++shortResetPulses_;
        }
        break;
    case Mode::Programming: break;
    default: return hostLine;
    }
    return programmingClock(hostLine);
}

// Reads the line with no clock edge, so the framer does not move and no violation is counted.
bool SimulatedPsoc1::wirePinRead(bool hostLine)
{
    switch (mode_) {
    case Mode::StartingUp: return startupLevel(hostLine);
    case Mode::Entering:
    case Mode::Programming:
        if (busyLine_.holdsLineHigh(nowUs_))
            return true;
        return answerBit().value_or(hostLine);
    default: return hostLine;
    }
}

bool SimulatedPsoc1::programmingClock(bool hostLine)
{
    // A bit the busy line turns down never reaches the framer; the host sees the line held high or
    // its own level.
    if (!busyLine_.clock(nowUs_, hostLine))
        return busyLine_.holdsLineHigh(nowUs_) || hostLine;
    // While the part answers, its own bit is what the framer hears, which keeps the bit count in
    // step through a read vector.
    const bool line = answerBit().value_or(hostLine);
    // Settling is counted only between vectors. If two clocks are required and the host sends 0
    // then 1, the 1 is counted and dropped; after 0, 0 a 1 is heard normally.
    if (readSettleClocks_ > 0 && framer_.nextBit() == 0) {
        --readSettleClocks_;
        if (line) {
            ++bitsLostAfterRead_;
            return line;
        }
    }
    hear(line);
    return line;
}

std::optional<bool> SimulatedPsoc1::answerBit() const
{
    const int bit = framer_.nextBit();
    if (!answering_ || bit < kFirstAnswerBit || bit > kLastAnswerBit)
        return std::nullopt;
    // The high bit goes out first: the shift falls by one per clock and reaches 0 at
    // kLastAnswerBit.
    return ((answer_ >> (kLastAnswerBit - bit)) & 1) != 0;
}

void SimulatedPsoc1::hear(bool bit)
{
    switch (framer_.push(bit)) {
    // The answer has to be latched at this point, before the clocks that carry the data bits.
    case VectorFramer::Event::AddressKnown: prepareAnswer(); break;
    case VectorFramer::Event::VectorDone:
        // Must be tested before answering_ is cleared, since only a read vector calls for settling
        // clocks.
        if (answering_)
            readSettleClocks_ = zeroClocksAfterRead_;
        answering_ = false;
        carryOut(framer_.vector());
        break;
    case VectorFramer::Event::None: break;
    }
}

void SimulatedPsoc1::prepareAnswer()
{
    const IsspVector& v = framer_.vector();
    // For a write vector this is false, so answerBit leaves the line to the host during the data
    // bits.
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
        // A true result means 12 was written to CPU_SCR0. The code bytes loaded earlier then
        // choose between an SROM call, whose function number is in A, and a plain instruction.
        if (registers_.write(v.address, v.data)) {
            if (registers_.codeIsSupervisoryCall())
                callSrom(registers_.a());
            else
                execute();
        }
    }
}

// The instructions the trim strings run: MOV A,[expr] then MOV reg[expr],A.
// Any other instruction changes nothing a programmer can see.
void SimulatedPsoc1::execute()
{
    switch (registers_.code(0)) {
    case reg::kMovAFromRam: registers_.setA(sram_[registers_.code(1)]); break;
    // The target bank follows the flags: with bank 1 selected, 60 EA copies A into the bandgap
    // trim. The result of write() is ignored, so a move cannot set off another instruction.
    case reg::kMovRegFromA: registers_.write(registers_.code(1), registers_.a()); break;
    default: break;
    }
}

// ---- SROM calls.

// The call changes the blocks in order over its busy time; those it had not
// reached when it stopped get their old bytes and protection back.
void SimulatedPsoc1::cutShortFlashCall()
{
    // The snapshot can outlive its call, so its presence alone does not show that a call is still
    // running.
    if (!flashBeforeCall_ || !busyLine_.busy(nowUs_))
        return;
    // A busy time of kNever makes the fraction 0, so every block is put back.
    const double done = flashCallBusyUs_ > 0.0 ? (nowUs_ - flashCallStartUs_) / flashCallBusyUs_ : 1.0;
    const int total = flash_.blockCount();
    // Cut at 10 ms of a 40 ms call on 128 blocks, the fraction is 0.25, so blocks 32 to 127 are
    // restored. Progress runs over the whole flash even for a single-block write: block 5 keeps
    // its new bytes only from 6/128 of the busy time on.
    for (int b = static_cast<int>(done * total); b < total; ++b) {
        const size_t first = static_cast<size_t>(b) * kFlashBlockSize;
        std::copy_n(flashBeforeCall_->bytes().begin() + static_cast<std::ptrdiff_t>(first), kFlashBlockSize,
                    flash_.bytes().begin() + static_cast<std::ptrdiff_t>(first));
        flash_.setProtection(b, flashBeforeCall_->protection(b));
    }
    flashBeforeCall_.reset();
    ++flashCallsCutShort_;
}

void SimulatedPsoc1::callSrom(uint8_t function)
{
    // The block number is taken from SRAM before the function runs; for a table read the same byte
    // is compared as the table number.
    SromCall call{function, flashBank(), sram_[srom::kBlockIdAddress], false};
    // Refusals are checked before failures, so a call that matches both does not run.
    const bool refused = std::any_of(refusals_.begin(), refusals_.end(),
                                     [&](const auto& r) { return matches(r.first, r.second, call); }) ||
                         (failsWithOtherTrims_ && trimmedForOtherSupply());
    if (refused) {
        // does not run
    } else if (const Failure* failure = failureFor(call)) {
        sram_[srom::kReturnCodeAddress] = failure->returnCode;
        call.ran = true;
    } else {
        // The copy must be made before the function changes flash, which happens at once.
        // Functions that leave flash alone drop the old copy instead.
        flashBeforeCall_.reset();
        if (TakesFlashTiming(function))
            flashBeforeCall_ = flash_;
        const auto id = idOverride_.value_or(std::pair<uint8_t, uint8_t>{0x00, part_.partCode});
        call.ran = RunSromFunction(function, SromTarget{sram_, flash_, call.bank, part_.partCode, id.first, id.second});
        if (call.ran)
            markIfUndocumented(call);
    }
    // Only a call that ran starts a busy period. The order of the draws, busy time first and line
    // delay second, is part of what makes a seed repeatable, and a pinned busy time uses up no
    // draw.
    if (call.ran) {
        const auto& pinned = pinnedBusy_[function];
        call.busyUs = pinned ? pinned->us : pick(DocumentedBusyRange(function));
        busyLine_.start(nowUs_, pick(kTakeLineRange), call.busyUs);
        flashCallStartUs_ = nowUs_;
        flashCallBusyUs_ = call.busyUs;
    }
    // Refused calls are logged too, with `ran` false.
    sromCalls_.push_back(call);
}

bool SimulatedPsoc1::matches(uint8_t function, std::optional<uint8_t> blockOrTable, const SromCall& call) const
{
    return function == call.function && (!blockOrTable || *blockOrTable == call.blockOrTable);
}

const SimulatedPsoc1::Failure* SimulatedPsoc1::failureFor(const SromCall& call) const
{
    // The first match in the order the failures were added wins, so a general entry added early
    // hides a later one for a specific block.
    for (const Failure& f : failures_)
        if (matches(f.function, f.blockOrTable, call))
            return &f;
    return nullptr;
}

// A flash change with another CLOCK, DELAY or trim than documented.
void SimulatedPsoc1::markIfUndocumented(const SromCall& call)
{
    if (!TakesFlashTiming(call.function))
        return;
    // EraseAll counts as a change without a look at the return code; the other functions must have
    // reported success.
    const bool changedFlash = call.function == srom::kEraseAll || sram_[srom::kReturnCodeAddress] == srom::kReturnOk;
    if (!changedFlash)
        return;
    std::string reason = FlashTimingViolation(part_.name, call.function, sram_[srom::kClockAddress],
                                              sram_[srom::kDelayAddress]);
    const std::string trims = trimViolation();
    if (!trims.empty())
        reason += (reason.empty() ? "" : ", ") + trims;
    if (reason.empty())
        return;
    UndocumentedWrite mark{call.function, call.bank, call.blockOrTable, reason};
    // Protection is set for a whole bank, so the mark covers all its blocks.
    if (call.function == srom::kProtectBlock)
        mark.blockInBank = -1;
    // A bulk erase reaches every bank, whichever one was selected.
    if (call.function == srom::kEraseAll)
        mark.bank = mark.blockInBank = -1;
    marks_.push_back(std::move(mark));
}

// The trims in effect must be the ones table 1 holds for the supply.
std::string SimulatedPsoc1::trimViolation() const
{
    const bool v5 = supply_ == SupplyVoltage::V5;
    const uint8_t bandgapFrom = v5 ? srom::kBandgapTrim5V : srom::kBandgapTrim3V3;
    const uint8_t oscillatorFrom = v5 ? srom::kOscillatorTrim5V : srom::kOscillatorTrim3V3;
    const uint8_t bandgap = TableByte(part_.partCode, srom::kTrimTable, bandgapFrom);
    const uint8_t oscillator = TableByte(part_.partCode, srom::kTrimTable, oscillatorFrom);
    std::string wrong;
    // Bank 1 is read directly, whatever bank the flags select at the time of the call.
    if (registers_.readBank(1, reg::kBandgapTrim) != bandgap)
        wrong = "bandgap trim " + Hex(registers_.readBank(1, reg::kBandgapTrim)) + " (documented the byte from " +
                Hex(bandgapFrom) + ", " + Hex(bandgap) + ")";
    if (registers_.readBank(1, reg::kOscillatorTrim) != oscillator)
        wrong += std::string(wrong.empty() ? "" : ", ") + "oscillator trim " +
                 Hex(registers_.readBank(1, reg::kOscillatorTrim)) + " (documented the byte from " +
                 Hex(oscillatorFrom) + ", " + Hex(oscillator) + ")";
    return wrong;
}

// The bandgap trim in effect is the other supply's byte of table 1.
bool SimulatedPsoc1::trimmedForOtherSupply() const
{
    const bool v5 = supply_ == SupplyVoltage::V5;
    const uint8_t own = TableByte(part_.partCode, srom::kTrimTable, v5 ? srom::kBandgapTrim5V : srom::kBandgapTrim3V3);
    const uint8_t other = TableByte(part_.partCode, srom::kTrimTable,
                                    v5 ? srom::kBandgapTrim3V3 : srom::kBandgapTrim5V);
    const uint8_t inEffect = registers_.readBank(1, reg::kBandgapTrim);
    // When both supplies share one trim byte the value cannot tell them apart, so `other != own`
    // keeps a correctly trimmed part from matching.
    return inEffect == other && other != own;
}

double SimulatedPsoc1::pick(BusyRange range)
{
    // Dropping 8 bits of a 32-bit draw leaves 24, and dividing by 2^24 puts the result in [0, 1).
    // The draw is made even when busyEnd_ ignores it, so changing the end does not shift the
    // sequence.
    const double unit = static_cast<double>(random_() >> 8) / static_cast<double>(1u << 24);
    return PickInRange(range, busyEnd_, unit);
}

// The bank register's high bits are not wired on parts with fewer banks; a
// single-bank part ignores it.
int SimulatedPsoc1::flashBank() const { return registers_.flashBankSelect() & (flash_.bankCount() - 1); }

} // namespace vendrix::sim
