// SPDX-License-Identifier: GPL-3.0-or-later
// Entry into programming mode and identification of the part.

#include "link/ch341.h"
#include "target/device_table.h"
#include "target/programmer.h"
#include "target/vectors.h"
#include "target/wiring_findings.h"

namespace vendrix {
namespace {

constexpr ULONG kStreamPins = kPinD5 | kPinD3 | kPinD0; // 0x29
// The part is ready within a few milliseconds of its supply; the wait gives
// it 98 ms, as 98 pin reads at 1 ms did.
constexpr double kPowerUpLimitUs = 98'000.0;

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

} // namespace

Programmer::Programmer(StatusSink& status) : status_(status), resetBox_(status), engine_(resetBox_) {}

bool Programmer::powerOnTarget()
{
    // Supply on; the part holds SDATA high until it is ready for the entry vectors.
    CH341Set_D5_D0(0, kStreamPins, 0);
    return engine_.WaitSdataLow(kPowerUpLimitUs);
}

// PollWindowPassed, noting what the part did in the window.
bool Programmer::passedPollWindow()
{
    const int first = engine_.StreamLength + 2;
    const int last = engine_.StreamLength + engine_.PollLength - 1;
    lastEntry.tookLine = engine_.SampleBit(first) == 1;
    lastEntry.letGo = engine_.SampleBit(last) == 0;
    lastEntry.busyClocks = 0;
    for (int i = first; i <= last && engine_.SampleBit(i) == 1; ++i)
        ++lastEntry.busyClocks;
    return engine_.PollWindowPassed();
}

void Programmer::identifyTarget()
{
    resetBox_.setChecked(true);
    profile.FlashSizeKB = 0;
    const int tries = lastEntry.tries;
    lastEntry = EntryTrace{};
    lastEntry.tries = tries + 1;

    // XRES held (or supply off), SDATA and SCLK low. In XRES mode the first
    // clock of the next stream releases reset, so the entry vector follows
    // within the part's entry window.
    CH341Set_D5_D0(0, kStreamPins, 1);
    engine_.TargetWasReset();
    lastEntry.stop = EntryStop::PowerUp;
    if (settings.powerOnReset && !powerOnTarget())
        return;

    lastEntry.stop = EntryStop::Initialize1;
    engine_.SendPolledVector(INITIALIZE_1, 397, 368);
    const bool initialized = passedPollWindow();
    lastEntry.calibrationClocks = lastEntry.busyClocks;
    if (!initialized)
        return;
    lastEntry.stop = EntryStop::Initialize2;
    engine_.SendPolledVector(INITIALIZE_2, 286, 40);
    if (!passedPollWindow())
        return;
    // The bandgap and oscillator trims for the chosen supply: at +5 V the
    // bandgap trim comes from FC, not from the +3.3 V byte at F8.
    engine_.SendVector(settings.supply3V3 ? INITIALIZE_3_COMMON : INITIALIZE_3_BANDGAP_5V, 418);
    engine_.SendVector(settings.supply3V3 ? INITIALIZE_3_3V3 : INITIALIZE_3_5V, 418);
    lastEntry.stop = EntryStop::IdSetup;
    engine_.SendPolledVector(ID_SETUP, 330, 20);
    if (!passedPollWindow())
        return;

    lastEntry.stop = EntryStop::None;
    engine_.SendVector(READ_ID_WORD, 44);
    const auto idByte1 = static_cast<uint8_t>(engine_.ReadField(kFirstReadField, 8));
    const auto idByte2 = static_cast<uint8_t>(engine_.ReadField(kSecondReadField, 8));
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
    // failed is no statement about the wiring.
    if (!engine_.LastTransferFailed)
        status_.addStatusLine(NoDeviceReason(lastEntry));
}

bool Programmer::enterTarget()
{
    status_.setStatus("");
    status_.setDeviceName("");
    lastEntry.tries = 0;
    // Each further try starts with a reset (or power cycle) of its own.
    for (int retry = 0; retry <= EntryRetries; ++retry) {
        identifyTarget();
        if (profile.FlashSizeKB != 0)
            return true;
    }
    reportNoDevice();
    engine_.ParkTarget();
    return false;
}

TargetResult Programmer::checkAgain()
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    engine_.ParkTarget();
    return TargetResult::Done;
}

bool Programmer::selectBank(int bank)
{
    engine_.LoadVector(SET_BANK, 66);
    engine_.PatchField(kSetBankField, 8, static_cast<uint32_t>(bank));
    // A single-bank part gets no bank selection.
    if (profile.BankCount <= 1)
        return false;
    engine_.SendStream(66);
    return true;
}

} // namespace vendrix
