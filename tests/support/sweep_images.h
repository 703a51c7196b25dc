// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The images the fault sweeps start each target command from, made from the
// part's flash: nothing, a copy of it, its first bank and two blocks of the
// next (where a verify or program crosses a bank), a new program of that
// size, and protection modes for every block.

#include "image/image.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vendrix::testing {

inline void EmptyImage(Image&, const std::vector<uint8_t>&) {}

inline void CopyOfTheFlash(Image& image, const std::vector<uint8_t>& flash)
{
    std::copy(flash.begin(), flash.end(), image.CodeBuffer.begin());
    image.CodeCount = static_cast<int32_t>(flash.size());
}

inline void CopyOfTheFirstBanks(Image& image, const std::vector<uint8_t>& flash)
{
    CopyOfTheFlash(image, flash);
    image.CodeCount = std::min<int32_t>(image.CodeCount, 8192 + 128);
}

inline void NewProgram(Image& image, const std::vector<uint8_t>& flash)
{
    image.CodeCount = static_cast<int32_t>(std::min<size_t>(flash.size(), 8192 + 128));
    for (int32_t i = 0; i < image.CodeCount; ++i)
        image.CodeBuffer[i] = static_cast<uint8_t>(i * 5 + 1);
}

inline void Protections(Image& image, const std::vector<uint8_t>& flash)
{
    image.SecurityCount = static_cast<int32_t>(flash.size() / 256);
    for (int32_t j = 0; j < image.SecurityCount; ++j)
        image.SecurityBuffer[j] = static_cast<uint8_t>(j % 3 == 0 ? 0xFF : 0x0C);
}

} // namespace vendrix::testing
