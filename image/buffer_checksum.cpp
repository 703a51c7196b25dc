// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/buffer_checksum.h"

#include "image/hex_text.h"

namespace vendrix {

// Sums the code bytes in 32 bits and keeps the low 16: 258 bytes of 0xFF add up to 0x100FE, which
// gives 0x00FE.
uint16_t BufferChecksum(const Image& image)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < image.CodeCount; ++i)
        sum += image.CodeBuffer[i];
    return static_cast<uint16_t>(sum);
}

uint16_t ShowBufferChecksum(const Image& image, StatusSink& status)
{
    const uint16_t checksum = BufferChecksum(image);
    status.addStatusLine("Buffer Checksum = 0x" + HexText(checksum, 4));
    return checksum;
}

} // namespace vendrix
