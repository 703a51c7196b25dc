// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ".rom" listing: the code bytes as two hex digits each, eight to a line,
// no addresses. The reader takes any text: every run of hex digits is one
// byte (its last two digits), anything else separates runs.

#include "image/image.h"

#include <string>
#include <string_view>

namespace vendrix {

// Full lines end with CR LF; a last short line keeps a blank after each byte
// and has no line end. An empty image gives an empty file.
std::string WriteHexRom(const Image& image);

// Reads a listing piece by piece; finish() stores a last open run and
// returns whether the text was suspicious.
class HexRomReader {
public:
    explicit HexRomReader(Image& image) : image_(image) {}
    void feed(std::string_view piece);
    bool finish();

private:
    void separate(uint8_t c);

    Image& image_;
    bool suspicious_ = false;
    bool runOpen_ = false;
    uint32_t value_ = 0;
};

// Appends the file's bytes to an image emptied for loading. Returns whether
// the text held a suspicious character: a non-digit from '?' (0x3F) upward,
// such as a letter past F.
bool ReadHexRom(std::string_view file, Image& image);

} // namespace vendrix
