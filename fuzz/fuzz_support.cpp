// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzz_support.h"

#include "image/binary_image.h"
#include "image/flash_security.h"
#include "image/hex_rom.h"
#include "image/intel_hex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vendrix::fuzz {

// Runs the reader of a chosen format over a text, whole or in pieces, and gathers the image,
// status lines and verdicts in one ReadResult for the harnesses to compare. FinishLikeTheLoad
// comes after ReadAs, because it rewrites the counts the reader left. CheckCounts accepts an image
// before or after that step.
const ImageFormat kFormats[4] = {ImageFormat::HexRom, ImageFormat::IntelHex, ImageFormat::Binary,
                                 ImageFormat::FlashSecurity};

void Fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

// The order of kFormats decides what an input means: byte 6 gives index 2, Binary. Reordering the
// table would change the format that stored inputs select.
ImageFormat FormatFromByte(uint8_t byte) { return kFormats[byte % 4]; }

namespace {

// Calls `take` with `file` whole or in pieces of `pieceSize`.
template <typename Take>
void InPieces(std::string_view file, size_t pieceSize, Take take)
{
    if (pieceSize == 0) {
        take(file);
        return;
    }
    // Seven bytes in pieces of 3 go as 3, 3 and 1, as substr clamps the last; an empty file makes
    // no call here.
    for (size_t at = 0; at < file.size(); at += pieceSize)
        take(file.substr(at, pieceSize));
}

} // namespace

ReadResult ReadAs(ImageFormat format, std::string_view file, size_t pieceSize)
{
    ReadResult result;
    Image& image = *result.image;
    EmptyImageForLoad(image);
    switch (format) {
    case ImageFormat::HexRom: {
        HexRomReader reader(image);
        InPieces(file, pieceSize, [&](std::string_view piece) { reader.feed(piece); });
        result.suspicious = reader.finish();
        break;
    }
    case ImageFormat::IntelHex: {
        IntelHexReader reader(image, result.status);
        InPieces(file, pieceSize, [&](std::string_view piece) { reader.feed(piece); });
        // Only this case can clear reachedEnd; the other formats keep the default true, so
        // FinishLikeTheLoad leaves their code count alone.
        result.reachedEnd = reader.finish();
        break;
    }
    case ImageFormat::Binary:
        // No reader object is needed, since each call appends to the same image.
        InPieces(file, pieceSize, [&](std::string_view piece) { ReadBinaryImage(piece, image); });
        break;
    case ImageFormat::FlashSecurity: {
        FlashSecurityReader reader(image);
        InPieces(file, pieceSize, [&](std::string_view piece) { reader.feed(piece); });
        reader.finish();
        break;
    }
    case ImageFormat::Unknown: break;
    }
    return result;
}

void FinishLikeTheLoad(ReadResult& result)
{
    Image& image = *result.image;
    if (image.SecurityCount == kSecurityNone)
        image.SecurityCount = 0;
    // Only the counts drop to zero; the bytes already read stay in the buffers.
    if (!result.reachedEnd) {
        image.CodeCount = 0;
        image.SecurityCount = 0;
    }
}

void CheckCounts(const Image& image)
{
    FUZZ_CHECK(image.CodeCount >= 0 && image.CodeCount <= kMaxCodeCount);
    FUZZ_CHECK(image.SecurityCount >= kSecurityNone && image.SecurityCount <= kMaxSecurityCount);
}

std::vector<uint8_t> CodeOf(const Image& image)
{
    return {image.CodeBuffer.begin(), image.CodeBuffer.begin() + std::max(image.CodeCount, 0)};
}

std::vector<uint8_t> ProtectionOf(const Image& image)
{
    // The count may still be kSecurityNone straight after a read; the clamp keeps the end from
    // falling before the beginning.
    return {image.SecurityBuffer.begin(), image.SecurityBuffer.begin() + std::max(image.SecurityCount, 0)};
}

} // namespace vendrix::fuzz
