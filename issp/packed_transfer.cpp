// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/packed_transfer.h"

#include "link/ch341.h"
#include "issp/packed_tables.h"

#include <algorithm>

namespace vendrix {

namespace {

std::array<uint8_t, kPackedBytes> PackedSramWrite(const SramBlock& data)
{
    std::array<uint8_t, kPackedBytes> bytes{};
    std::copy(WRITE_BYTES.begin(), WRITE_BYTES.end(), bytes.begin());
    for (int j = 0; j < kPackedEntries; ++j) {
        const uint8_t d = data[j];
        // Data bits 11..18 of the entry: top five bits end byte 1, low three start byte 2.
        bytes[j * 3 + 1] |= static_cast<uint8_t>(d >> 3);
        bytes[j * 3 + 2] |= static_cast<uint8_t>((d << 5) & 0xE0);
    }
    return bytes;
}

} // namespace

void AppendSramBlockWrite(IsspEngine& engine, const SramBlock& data)
{
    engine.AppendBytesAsClocks(PackedSramWrite(data));
}

SramBlock ReadSramBlock(IsspEngine& engine)
{
    engine.StreamLength = kPackedBytes;
    std::copy(READ_BYTES.begin(), READ_BYTES.end(), engine.StreamBuffer);
    engine.SendPackedStream(kPackedBytes, "READ_BYTES");
    SramBlock data{};
    for (int j = 0; j < kPackedEntries; ++j) {
        // The target answers in bits 13..20 of the entry.
        const uint8_t b1 = engine.StreamBuffer[j * 3 + 1];
        const uint8_t b2 = engine.StreamBuffer[j * 3 + 2];
        data[j] = static_cast<uint8_t>(((b1 & 0x07) << 5) | (b2 >> 3));
    }
    return data;
}

} // namespace vendrix
