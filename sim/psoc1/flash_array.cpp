// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/flash_array.h"

#include <algorithm>
#include <numeric>

namespace vendrix::sim {
namespace {

// Keeps the flash as one flat run of bytes with a separate protection entry per block. Bank and
// block pairs become an index across all banks, which finds both the bytes and the protection
// mode.
constexpr int kBlocksPerBankWhenBanked = 128;

int BlocksPerBank(int flashSizeKB, int bankCount)
{
    // One bank of 16 KB gives 16 * 1024 / 64 = 256 blocks. Two or more banks hold 128 blocks each,
    // which is 8 KB per bank whatever the flash size.
    return bankCount >= 2 ? kBlocksPerBankWhenBanked : flashSizeKB * 1024 / kFlashBlockSize;
}

} // namespace

FlashArray::FlashArray(int flashSizeKB, int bankCount)
    : bankCount_(bankCount), blocksPerBank_(BlocksPerBank(flashSizeKB, bankCount)),
      bytes_(static_cast<size_t>(flashSizeKB) * 1024, 0x00),
      protection_(static_cast<size_t>(blockCount()), Protection::U)
{
}

std::span<uint8_t, kFlashBlockSize> FlashArray::block(int bank, int blockInBank)
{
    // There is no range check here, so the caller must pass a bank and block that exist.
    const size_t start = static_cast<size_t>(globalBlock(bank, blockInBank)) * kFlashBlockSize;
    return std::span<uint8_t, kFlashBlockSize>(bytes_.data() + start, kFlashBlockSize);
}

Protection FlashArray::protection(int block) const { return protection_.at(static_cast<size_t>(block)); }

void FlashArray::setProtection(int block, Protection p) { protection_.at(static_cast<size_t>(block)) = p; }

Protection FlashArray::protection(int bank, int blockInBank) const
{
    return protection(globalBlock(bank, blockInBank));
}

uint16_t FlashArray::checksum(int bank, int blocks) const
{
    const auto first = bytes_.begin() + static_cast<ptrdiff_t>(globalBlock(bank, 0)) * kFlashBlockSize;
    const auto last = first + static_cast<ptrdiff_t>(blocks) * kFlashBlockSize;
    // The sum runs in unsigned int and the cast keeps its low 16 bits: 0x3FC000 becomes C000.
    return static_cast<uint16_t>(std::accumulate(first, last, 0u));
}

void FlashArray::eraseAll()
{
    std::fill(bytes_.begin(), bytes_.end(), 0x00);
    std::fill(protection_.begin(), protection_.end(), Protection::U);
}

} // namespace vendrix::sim
