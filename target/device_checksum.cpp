// SPDX-License-Identifier: GPL-3.0-or-later
// The part's flash checksum, summed over its banks, with the image's under it.

#include "image/buffer_checksum.h"
#include "image/hex_text.h"
#include "target/programmer.h"

#include <optional>
#include <vector>

namespace vendrix {

TargetResult Programmer::deviceChecksum(const Image& image)
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    std::vector<uint16_t> sums;
    const std::vector<int> wholeBanks(profile.BankCount, profile.BlocksPerBank);
    if (const std::optional<TargetResult> ended = readBankChecksums(wholeBanks, sums))
        return *ended;
    uint32_t sum = 0;
    for (uint16_t bankSum : sums)
        sum += bankSum;
    status_.setStatus("Device Checksum= 0x" + HexText(sum & 0xFFFFu, 4));
    ShowBufferChecksum(image, status_);
    park();
    return TargetResult::Done;
}

} // namespace vendrix
