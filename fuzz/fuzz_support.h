// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz harnesses share: reading bytes as one of the four image
// formats, whole or in pieces, the load's own finishing touches, and a check
// that stops the run loudly when a property fails.

#include "common/status_log.h"
#include "image/file_format.h"
#include "image/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix::fuzz {

// Aborts with the failed condition, so both libFuzzer and the replay report it.
[[noreturn]] void Fail(const char* condition, const char* file, int line);
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
            ::vendrix::fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (false)

struct ReadResult {
    std::unique_ptr<Image> image = std::make_unique<Image>();
    StatusLog status;
    bool reachedEnd = true;
    bool suspicious = false;
};

// Reads `file` as `format` into an emptied image. pieceSize 0 hands the
// whole text over at once; otherwise it goes in pieces of that size.
ReadResult ReadAs(ImageFormat format, std::string_view file, size_t pieceSize = 0);

// What the load command makes of a reader's result: no protection section
// met means none, and a stopped read counts nothing.
void FinishLikeTheLoad(ReadResult& result);

// The image's counts stay within what the buffers hold.
void CheckCounts(const Image& image);

// The four formats, and one chosen by a byte.
extern const ImageFormat kFormats[4];
ImageFormat FormatFromByte(uint8_t byte);

std::vector<uint8_t> CodeOf(const Image& image);
std::vector<uint8_t> ProtectionOf(const Image& image);

} // namespace vendrix::fuzz
