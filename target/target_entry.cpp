// SPDX-License-Identifier: GPL-3.0-or-later
// Entry into programming mode and identification of the part.

#include "link/ch341.h"
#include "target/block_steps.h"
#include "target/device_table.h"
#include "target/programmer.h"
#include "target/vectors.h"
#include "target/wiring_findings.h"

#include <optional>

namespace vendrix {
namespace {

// Windows of the identification's SROM calls (TableRead, a few tens of
// microseconds) at the SPI stream's rate, about 0.7 us a clock: the time the
// 40 and 20 bit-banged clocks of the old windows gave (240 and 120 us), and
// most of the zero clocks after the call. A slower call is waited for.
constexpr int kInitialize2WindowClocks = 392;
constexpr int kIdSetupWindowClocks = 216;

// INITIALIZE_1: a 0, then its first vector, the clocks the part wants within
// 125 us of XRES falling; then five zero vectors and the calibration call.
constexpr int kInitialize1Bits = 397;
constexpr int kInitialize1HeadBits = 23;
constexpr int kInitialize1ZeroClocks = 110;
// The calibration takes up to about 1.5 ms from the call; the bit-banged
// window allowed some 2.2 ms. The pin reads allow 5 ms from the call's
// transfer coming back, whatever the bus's pauses were.
constexpr double kCalibrationLimitUs = 5'000.0;

// The part is ready within a few milliseconds of its supply; the wait gives
// it 98 ms, as 98 pin reads at 1 ms did.
constexpr double kPowerUpLimitUs = 98'000.0;
// The part drives SDATA high shortly after its supply comes up. A low read
// before then says nothing about readiness; a read a USB round trip (about
// 1 ms) after the supply came on, as the first read used to be, is past it.
constexpr double kPowerUpRiseUs = 1'000.0;

const std::string& ChecksumVectorFor(ChecksumSetup setup)
{
    switch (setup) {
    case ChecksumSetup::Blocks32: return CHECKSUM_SETUP_32;
    case ChecksumSetup::Blocks64: return CHECKSUM_SETUP_64;
    case ChecksumSetup::Blocks128: return CHECKSUM_SETUP_128;
    case ChecksumSetup::Blocks256: break;
    }
    return CHECKSUM_SETUP_256;
}

std::string BinaryDigits(uint8_t value)
{
    std::string digits;
    for (int i = 7; i >= 0; --i)
        digits += ((value >> i) & 1) ? '1' : '0';
    return digits;
}

// Profile of a part that answered with ID byte 2 = partCode.
void SetProfileFor(TargetProfile& profile, uint8_t partCode)
{
    // A part we do not list is treated as a 16K single-bank part.
    profile.DeviceName = "<" + BinaryDigits(partCode) + ">";
    profile.FlashSizeKB = 16;
    profile.BankCount = 1;
    profile.ChecksumSetupVector = &CHECKSUM_SETUP_256;
    profile.ProgramBlockVector = &PROGRAM_BLOCK_CLK15;
    profile.SecureVector = &SECURE_CLK15;
    if (const DeviceInfo* part = FindDeviceByCode(partCode)) {
        profile.DeviceName = std::string(part->name);
        profile.FlashSizeKB = part->flashSizeKB;
        profile.BankCount = part->bankCount;
        profile.ChecksumSetupVector = &ChecksumVectorFor(part->checksumSetup);
        profile.ProgramBlockVector = part->programClock == FlashClock::Clk54 ? &PROGRAM_BLOCK_CLK54
                                                                             : &PROGRAM_BLOCK_CLK15;
        profile.SecureVector = part->secureClock == FlashClock::Clk54 ? &SECURE_CLK54 : &SECURE_CLK15;
    }
    profile.DeviceName += " (" + std::to_string(profile.FlashSizeKB) + "K)";
}

// The two ID bytes of the READ_ID_WORD reads at `first` and `second`, when both agree.
std::optional<uint16_t> SteadyId(const IsspEngine& engine, int firstRead, int secondRead)
{
    const uint16_t first = ReadWord(engine, firstRead);
    const uint16_t second = ReadWord(engine, secondRead);
    if (first != second)
        return std::nullopt;
    return first;
}

} // namespace

Programmer::Programmer(Ch341Bridge& bridge, StatusSink& status)
    : status_(status), resetBox_(bridge, status), engine_(bridge, resetBox_)
{
}

bool Programmer::powerOnTarget()
{
    // Supply on; the part holds SDATA high until it is ready for the entry vectors.
    engine_.DriveStreamPins(0);
    const double onUs = engine_.bridge().nowUs();
    for (;;) {
        const double askedUs = engine_.bridge().nowUs();
        if (!engine_.WaitSdataLow(kPowerUpLimitUs - (askedUs - onUs)))
            return false;
        // Ready once the line was seen high and fell, or when a read asked
        // for after the part could have raised it finds it low; an earlier
        // low is read again.
        if (engine_.HighCount > 0 || askedUs - onUs >= kPowerUpRiseUs)
            return true;
    }
}

// Initialize-1 starts the part's calibration, which runs for up to about a
// millisecond and a half: the window after the call only shows the line
// taken, and pin reads wait for the part to let it go, as after a flash call.
// The line must have been low through the zero vectors ahead of the call: a
// part that is still starting up holds it high all along and has heard none
// of the entry (a board whose D0 switches the supply, run in XRES mode).
bool Programmer::passedCalibration()
{
    bool quietBefore = true;
    for (int i = 0; i < kInitialize1ZeroClocks; ++i)
        quietBefore = quietBefore && engine_.SampleBit(i) == 0;
    lastEntry.tookLine = quietBefore && engine_.TookLine();
    lastEntry.letGo = false;
    if (engine_.TransferFailed() || !lastEntry.tookLine)
        return false;
    const double backUs = engine_.bridge().nowUs();
    lastEntry.letGo = engine_.WaitSdataLow(kCalibrationLimitUs);
    engine_.BusyEndedByPinReads();
    lastEntry.calibrationUs = engine_.bridge().nowUs() - backUs;
    if (lastEntry.letGo)
        engine_.PartAnswered();
    return lastEntry.letGo;
}

// After a polled vector that ended its transfer: the part took the line by
// the answer clock and let it go, in the window or, for a part slower than
// the window, within `limitUs` of pin reads after it. Nothing goes to the
// part before that end was seen.
bool Programmer::sawCallEnd(double limitUs)
{
    const int window = engine_.StreamLength;
    const int clocks = engine_.PollLength;
    lastEntry.tookLine = engine_.TookLine();
    lastEntry.letGo = false;
    lastEntry.busyClocks = 0;
    for (int i = window + engine_.AnswerClock(); i < window + clocks && engine_.SampleBit(i) == 1; ++i)
        ++lastEntry.busyClocks;
    if (engine_.TransferFailed() || !lastEntry.tookLine)
        return false;
    if (engine_.SampleBit(window + clocks - 1) == 0) {
        lastEntry.letGo = true;
    } else {
        lastEntry.letGo = engine_.WaitSdataLow(limitUs);
        engine_.BusyEndedByPinReads();
    }
    return lastEntry.letGo;
}

void Programmer::identifyTarget()
{
    engine_.StartCommand();
    engine_.UseWire(settings.wire);
    releaseFailureTold_ = false;
    if (!resetBox_.setChecked(true))
        engine_.NoteFailure({}, "pin set-up");
    profile.FlashSizeKB = 0;
    const int tries = lastEntry.tries;
    lastEntry = EntryTrace{};
    lastEntry.tries = tries + 1;

    // XRES held (or supply off), SDATA and SCLK low. In XRES mode the first
    // clock of the next stream releases reset, so the entry vector follows
    // within the part's entry window.
    engine_.DriveStreamPins(1);
    engine_.TargetWasReset();
    lastEntry.stop = EntryStop::PowerUp;
    if (settings.powerOnReset && !powerOnTarget())
        return;

    // Initialize-1's first vector as bit-stream clocks, the first of which
    // releases XRES (the SPI stream leaves D0 alone); the part answers
    // nothing to them, so nothing waits for their samples. The rest of it,
    // zero vectors first, follows as SPI stream bytes.
    lastEntry.stop = EntryStop::Initialize1;
    engine_.LoadVector(INITIALIZE_1, kInitialize1HeadBits);
    engine_.SendUnsampledStream(kInitialize1HeadBits);
    engine_.LoadVectorTail(INITIALIZE_1, kInitialize1HeadBits, kInitialize1Bits - kInitialize1HeadBits);
    engine_.SendPolledVectors(IsspEngine::kByteTakeLineWindow);
    if (!passedCalibration())
        return;
    // The rest of the identification as SPI stream bytes, in three
    // transfers, each call's end seen before anything else goes:
    // INITIALIZE_2; the trims and ID_SETUP; the ID read.
    lastEntry.stop = EntryStop::Initialize2;
    engine_.LoadVector(INITIALIZE_2);
    engine_.SendPolledVectors(kInitialize2WindowClocks);
    if (!sawCallEnd(kReadCompletionLimitUs))
        return;
    // The bandgap and oscillator trims for the chosen supply: at +5 V the
    // bandgap trim comes from FC, not from the +3.3 V byte at F8.
    engine_.LoadVector(settings.supply3V3 ? INITIALIZE_3_COMMON : INITIALIZE_3_BANDGAP_5V);
    engine_.AppendVector(settings.supply3V3 ? INITIALIZE_3_3V3 : INITIALIZE_3_5V);
    lastEntry.stop = EntryStop::IdSetup;
    engine_.MarkBreak();
    engine_.AppendVector(ID_SETUP);
    engine_.SendPolledVectors(kIdSetupWindowClocks);
    // The trims may not have reached the part: it is not fit for use.
    if (!sawCallEnd(kReadCompletionLimitUs))
        return;
    engine_.LoadVector(READ_ID_WORD);
    const int idRead = engine_.AppendVector(READ_ID_WORD);
    engine_.SendVectors();
    if (engine_.TransferFailed())
        return;
    // One wrong sample must not turn the part into another: the ID counts
    // when two reads agree, here or on a second look.
    std::optional<uint16_t> id = SteadyId(engine_, 0, idRead);
    if (!id) {
        engine_.LoadVector(READ_ID_WORD);
        engine_.AppendVector(READ_ID_WORD);
        engine_.SendVectors();
        if (engine_.TransferFailed())
            return;
        id = SteadyId(engine_, 0, idRead);
    }
    if (!id) {
        lastEntry.stop = EntryStop::IdUnsteady;
        return;
    }
    lastEntry.stop = EntryStop::None;
    const auto idByte1 = static_cast<uint8_t>(*id >> 8);
    const auto idByte2 = static_cast<uint8_t>(*id & 0xFF);
    lastEntry.idByte1 = idByte1;
    lastEntry.idByte2 = idByte2;
    if (idByte1 == 0x00 && idByte2 != 0x00) {
        SetProfileFor(profile, idByte2);
    } else {
        profile.DeviceName = kDeviceNotFound;
        profile.FlashSizeKB = 0;
    }
    profile.BlocksPerBank = profile.BankCount >= 2 ? 128 : profile.FlashSizeKB * 16;

    status_.setDeviceName(profile.DeviceName);
    status_.setStatus(kReady);
}

void Programmer::reportNoDevice()
{
    status_.setDeviceName(kDeviceNotFound);
    status_.setStatus(kCheckTargetAgain);
    // The most likely cause, from what entry saw; a bridge transfer that
    // failed is no statement about the wiring, but is named itself.
    if (engine_.TransferFailed())
        status_.addStatusLine(transferFailureLine());
    else
        status_.addStatusLine(NoDeviceReason(lastEntry));
}

bool Programmer::enterTarget()
{
    status_.setStatus("");
    status_.setDeviceName("");
    lastEntry.tries = 0;
    // Each further try starts with a reset (or power cycle) of its own.
    // A failed bridge transfer is not retried: the part may or may not have seen it.
    for (int retry = 0; retry <= EntryRetries; ++retry) {
        identifyTarget();
        if (profile.FlashSizeKB != 0)
            return true;
        if (engine_.TransferFailed())
            break;
    }
    reportNoDevice();
    park();
    return false;
}

TargetResult Programmer::checkAgain()
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    park();
    return TargetResult::Done;
}

void Programmer::loadBankSelection(int bank)
{
    engine_.StartStream();
    appendBankSelection(bank);
}

void Programmer::appendBankSelection(int bank)
{
    if (profile.BankCount <= 1)
        return;
    const int at = engine_.AppendVector(SET_BANK);
    engine_.PatchField(at + kSetBankField, 8, static_cast<uint32_t>(bank));
}

bool Programmer::selectBank(int bank)
{
    engine_.LoadVector(SET_BANK);
    engine_.PatchField(kSetBankField, 8, static_cast<uint32_t>(bank));
    // A single-bank part gets no bank selection.
    if (profile.BankCount <= 1)
        return false;
    engine_.SendStream(66);
    return true;
}

} // namespace vendrix
