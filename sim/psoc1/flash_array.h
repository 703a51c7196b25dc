// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The flash of a PSoC 1: 64-byte blocks in one, two or four banks, each block
// with its protection mode. Lives as long as the part, through resets and
// power cycles.

#include "sim/psoc1/protection.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vendrix::sim {

constexpr int kFlashBlockSize = 64;

class FlashArray {
public:
    FlashArray(int flashSizeKB, int bankCount);

    int bankCount() const { return bankCount_; }
    int blocksPerBank() const { return blocksPerBank_; }
    int blockCount() const { return bankCount_ * blocksPerBank_; }
    bool hasBlock(int blockInBank) const { return blockInBank >= 0 && blockInBank < blocksPerBank_; }

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::span<uint8_t, kFlashBlockSize> block(int bank, int blockInBank);

    // `block` counts across all banks: bank k's block b is k * blocksPerBank + b.
    Protection protection(int block) const;
    void setProtection(int block, Protection p);
    Protection protection(int bank, int blockInBank) const;

    // 16-bit sum of every byte of the bank's first `blocks` blocks.
    uint16_t checksum(int bank, int blocks) const;
    // Erased flash reads 00; protection goes back to U everywhere.
    void eraseAll();

private:
    int globalBlock(int bank, int blockInBank) const { return bank * blocksPerBank_ + blockInBank; }

    int bankCount_;
    int blocksPerBank_;
    std::vector<uint8_t> bytes_;
    std::vector<Protection> protection_;
};

} // namespace vendrix::sim
