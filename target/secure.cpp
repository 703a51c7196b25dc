// SPDX-License-Identifier: GPL-3.0-or-later
// Write the image's block protection into the part, bank by bank.

#include "target/block_steps.h"
#include "target/programmer.h"
#include "target/vectors.h"

#include <optional>

namespace vendrix {
namespace {

// Loads one protection byte into the part's SRAM buffer at 80h + offset,
// behind the vectors already loaded.
void AppendProtectionByte(IsspEngine& engine, int offset, uint8_t value)
{
    const int at = engine.AppendVector(WRITE_BYTE, 24);
    engine.PatchField(at + kWriteByteOffsetField, 6, static_cast<uint32_t>(offset));
    engine.PatchField(at + kWriteByteDataField, 8, value);
}

} // namespace

TargetResult Programmer::secure(const Image& image)
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    if (stoppedBeforeChange())
        return TargetResult::Stopped;
    status_.setStatus("Writing security bits...");

    const int bytesPerBank = profile.BlocksPerBank / 4;
    int j = 0;
    for (int bank = 0; bank < profile.BankCount; ++bank) {
        // The bank's selection, its protection bytes and the call that
        // writes them, in one transfer.
        loadBankSelection(bank);
        for (int offset = 0; offset < bytesPerBank; ++offset, ++j) {
            const bool valid = j < image.SecurityCount && j < kSecurityBufferSize;
            AppendProtectionByte(engine_, offset, valid ? image.SecurityBuffer[j] : 0x00);
        }
        engine_.AppendVector(*profile.SecureVector, 308);
        engine_.SendPolledVectors(IsspEngine::kByteTakeLineWindow);
        const bool secured = engine_.SromCompleted() && ReadReturnCode(engine_) == kReturnOk;
        if (const std::optional<TargetResult> ended = endUnless(secured))
            return *ended;
        // Banks past the image's protection data are left as they are.
        if (j >= image.SecurityCount)
            break;
    }
    status_.setStatus("Device is protected.");
    park();
    return TargetResult::Done;
}

} // namespace vendrix
