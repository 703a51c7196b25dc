// SPDX-License-Identifier: GPL-3.0-or-later
// The part's flash checksum, summed over its banks, with the image's under it.

#include "image/buffer_checksum.h"
#include "image/hex_text.h"
#include "target/block_steps.h"
#include "target/programmer.h"
#include "target/vectors.h"

#include <optional>

namespace vendrix {

TargetResult Programmer::deviceChecksum(const Image& image)
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    uint32_t sum = 0;
    // READ_CHECKSUM reads F9 (high byte) first, then F8.
    const auto addSum = [&](int read) {
        sum += engine_.ReadField(read + kFirstReadField, 8) * 256 + engine_.ReadField(read + kSecondReadField, 8);
    };
    for (int bank = 0; bank < profile.BankCount; ++bank) {
        // The bank's selection and the checksum call in one transfer, behind
        // the read of the bank before's sum: a read guards nothing.
        engine_.StartStream();
        const bool sumBefore = bank > 0;
        if (sumBefore) {
            engine_.AppendVector(READ_CHECKSUM);
            engine_.MarkBreak();
        }
        appendBankSelection(bank);
        engine_.AppendVector(*profile.ChecksumSetupVector, 286);
        engine_.SendPolledVectors(IsspEngine::kByteTakeLineWindow);
        if (sumBefore && !engine_.TransferFailed())
            addSum(0);
        const bool summed = engine_.SromCompleted();
        if (const std::optional<TargetResult> ended = endUnless(summed))
            return *ended;
    }
    engine_.LoadVector(READ_CHECKSUM);
    engine_.SendVectors();
    if (engine_.TransferFailed())
        return endWithTransferFailure(); // the checksum bits were never read
    addSum(0);
    status_.setStatus("Device Checksum= 0x" + HexText(sum & 0xFFFFu, 4));
    ShowBufferChecksum(image, status_);
    park();
    return TargetResult::Done;
}

} // namespace vendrix
