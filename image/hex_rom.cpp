// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/hex_rom.h"

#include "image/hex_text.h"

namespace vendrix {

namespace {
// Writes code bytes as rows of hex pairs and reads text back by making one byte of each run of hex
// digits. An open run is carried across feed() calls, so a byte split between two pieces stays one
// byte; finish() must be called to store the last.
constexpr int kBytesPerLine = 8;
constexpr uint8_t kFirstSuspicious = '?';
} // namespace

std::string WriteHexRom(const Image& image)
{
    std::string out;
    // An upper bound: 16 bytes reserve 52 characters and use 50.
    out.reserve(static_cast<size_t>(image.CodeCount) * 3 + image.CodeCount / kBytesPerLine * 2);
    for (int32_t i = 0; i < image.CodeCount; ++i) {
        AppendHexByte(out, image.CodeBuffer[i]);
        out += (i % kBytesPerLine == kBytesPerLine - 1) ? "\r\n" : " ";
    }
    return out;
}

void HexRomReader::feed(std::string_view piece)
{
    for (char ch : piece) {
        const uint8_t c = static_cast<uint8_t>(ch);
        const int digit = HexDigitValue(c);
        if (digit >= 0) {
            value_ = value_ * 16 + static_cast<uint32_t>(digit);
            runOpen_ = true;
        } else {
            separate(c);
        }
    }
}

bool HexRomReader::finish()
{
    // A blank lies below '?', so it cannot raise the suspicion flag.
    separate(' '); // stores a run that the file ends on
    return suspicious_;
}

void HexRomReader::separate(uint8_t c)
{
    if (c >= kFirstSuspicious)
        suspicious_ = true;
    // Several separators in a row store nothing more.
    if (runOpen_) {
        AppendCodeByte(image_, static_cast<uint8_t>(value_));
        runOpen_ = false;
        value_ = 0;
    }
}

bool ReadHexRom(std::string_view file, Image& image)
{
    HexRomReader reader(image);
    reader.feed(file);
    return reader.finish();
}

} // namespace vendrix
