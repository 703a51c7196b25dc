// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/buffer_fill.h"

#include <string>

namespace vendrix {

namespace {

// Overwrites the whole code buffer with a pattern picked by tag and builds the Clear command on
// that. Clear also zeroes the protection modes, then words its report from the two counts, which
// nothing here changes.
void FillConstant(Image& image, uint8_t value) { image.CodeBuffer.fill(value); }

void FillCount8(Image& image)
{
    for (int32_t i = 0; i < kCodeBufferSize; ++i)
        image.CodeBuffer[i] = static_cast<uint8_t>(i);
}

// 16-bit words high byte first; word k holds 2k.
void FillCount16(Image& image)
{
    // Cells 258 and 259 get 0x01 and 0x02, so word 129 reads 0x0102 = 258. The cast drops higher
    // bits, so words repeat from cell 65536 on.
    for (int32_t i = 0; i < kCodeBufferSize; ++i)
        image.CodeBuffer[i] = static_cast<uint8_t>(i % 2 == 0 ? i >> 8 : i - 1);
}

void FillRandom(Image& image, PatternGenerator& generator)
{
    // Takes one generator step per cell, so a fill advances the caller's generator by
    // kCodeBufferSize steps.
    for (int32_t i = 0; i < kCodeBufferSize; ++i)
        image.CodeBuffer[i] = static_cast<uint8_t>(generator.next() ^ i ^ 0x80);
}

} // namespace

void FillCodeBuffer(Image& image, int tag, PatternGenerator& generator)
{
    switch (tag) {
    case kFillZero: FillConstant(image, 0x00); break;
    case kFill30: FillConstant(image, 0x30); break;
    case kFill55: FillConstant(image, 0x55); break;
    case kFillFF: FillConstant(image, 0xFF); break;
    case kFillCount8: FillCount8(image); break;
    case kFillCount16: FillCount16(image); break;
    case kFillRandom: FillRandom(image, generator); break;
    default: break;
    }
}

void RunClearCommand(Image& image, int tag, PatternGenerator& generator, StatusSink& status)
{
    FillCodeBuffer(image, tag, generator);
    image.SecurityBuffer.fill(0);
    // With CodeCount 100 this says 100, though the fill wrote every cell.
    status.setStatus(std::to_string(image.CodeCount) + " bytes cleared.");
    if (image.SecurityCount > 0)
        status.addStatusLine("Protection data cleared.");
}

} // namespace vendrix
