// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The generator behind the "random" fill: a 32-bit linear congruential
// generator that starts from state 1 and is never reseeded, so every run of
// the program fills the same sequence. One instance lives as long as the
// program; a second random fill continues where the first stopped.

#include <cstdint>

namespace vendrix {

class PatternGenerator {
public:
    // Advances the state and returns its bits 16..30 (0..32767).
    uint16_t next()
    {
        state_ = state_ * 22695477u + 1u;
        return static_cast<uint16_t>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_ = 1;
};

} // namespace vendrix
