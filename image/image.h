// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one image of a target that the tool holds: flash bytes by address and a
// 2-bit protection mode per 64-byte block, four blocks per protection byte,
// lowest block in the lowest bits.

#include <array>
#include <cstdint>

namespace vendrix {

constexpr int32_t kCodeBufferSize = 262408; // 256 KiB + 264
constexpr int32_t kMaxCodeCount = kCodeBufferSize - 1;
constexpr int32_t kSecurityBufferSize = 1024;
constexpr int32_t kMaxSecurityCount = kSecurityBufferSize - 1;
constexpr int32_t kSecurityNone = -1; // while loading: no protection section met yet

struct Image {
    std::array<uint8_t, kCodeBufferSize> CodeBuffer{};
    int32_t CodeCount = 0;
    std::array<uint8_t, kSecurityBufferSize> SecurityBuffer{};
    int32_t SecurityCount = 0; // <= 0: no protection data

    bool hasProtection() const { return SecurityCount > 0; }
};

// The state every file load starts from: both arrays zero, no code bytes and
// no protection section met yet.
inline void EmptyImageForLoad(Image& image)
{
    image.CodeBuffer.fill(0);
    image.SecurityBuffer.fill(0);
    image.CodeCount = 0;
    image.SecurityCount = kSecurityNone;
}

// Appends one code byte the way the address-less readers do. The count never
// passes kMaxCodeCount: past it, every byte lands on the buffer's last cell.
inline void AppendCodeByte(Image& image, uint8_t byte)
{
    image.CodeBuffer[image.CodeCount] = byte;
    if (++image.CodeCount == kCodeBufferSize)
        image.CodeCount = kMaxCodeCount;
}

} // namespace vendrix
