// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Flash block protection of a PSoC 1, two bits per 64-byte block.

#include <cstdint>

namespace vendrix::sim {

enum class Protection : uint8_t {
    U = 0, // unprotected
    F = 1, // factory upgrade: the programmer may read and write
    R = 2, // field upgrade: the programmer may neither read nor write
    W = 3, // full protection
};

// Whether ReadBlock and WriteBlock refuse the block for an external programmer.
// F is treated as readable.
constexpr bool BlocksExternalRead(Protection p) { return p == Protection::R || p == Protection::W; }
constexpr bool BlocksExternalWrite(Protection p) { return p == Protection::R || p == Protection::W; }

} // namespace vendrix::sim
