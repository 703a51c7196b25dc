// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 64 read-memory and write-memory vectors that move the target's SRAM
// buffer (80h..BFh), each padded to 24 bits and packed big-endian into 3 bytes,
// first bit sent = most significant bit of byte 0.

#include <array>
#include <cstdint>

namespace vendrix {

constexpr int kPackedEntries = 64;
constexpr int kPackedBytes = kPackedEntries * 3; // 192

using PackedTable = std::array<uint8_t, kPackedBytes>;

namespace detail {
constexpr PackedTable BuildPackedTable(uint32_t first, uint32_t step)
{
    PackedTable table{};
    for (int i = 0; i < kPackedEntries; ++i) {
        const uint32_t entry = first + static_cast<uint32_t>(i) * step;
        table[i * 3 + 0] = static_cast<uint8_t>(entry >> 16);
        table[i * 3 + 1] = static_cast<uint8_t>(entry >> 8);
        table[i * 3 + 2] = static_cast<uint8_t>(entry);
    }
    return table;
}
} // namespace detail

// 101, address 80h+i, eleven 1 bits (the target answers in bits 13..20), 00.
inline constexpr PackedTable READ_BYTES = detail::BuildPackedTable(0xA00000 + 0x80 * 0x2000 + 0x1FFC, 0x2000);
// 100, address 80h+i, data 00 (ORed in per transfer), 111, 00.
inline constexpr PackedTable WRITE_BYTES = detail::BuildPackedTable(0x90001C, 0x2000);

} // namespace vendrix
