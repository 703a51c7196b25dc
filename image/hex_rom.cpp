#include "image/hex_rom.h"

#include "image/hex_text.h"

namespace vendrix {

namespace {
constexpr int kBytesPerLine = 8;
constexpr uint8_t kFirstSuspicious = '?';
} // namespace

std::string WriteHexRom(const Image& image)
{
    std::string out;
    out.reserve(static_cast<size_t>(image.CodeCount) * 3 + image.CodeCount / kBytesPerLine * 2);
    for (int32_t i = 0; i < image.CodeCount; ++i) {
        AppendHexByte(out, image.CodeBuffer[i]);
        out += (i % kBytesPerLine == kBytesPerLine - 1) ? "\r\n" : " ";
    }
    return out;
}

bool ReadHexRom(std::string_view file, Image& image)
{
    bool suspicious = false;
    bool runOpen = false;
    uint32_t value = 0;
    auto separator = [&](uint8_t c) {
        if (c >= kFirstSuspicious)
            suspicious = true;
        if (runOpen) {
            AppendCodeByte(image, static_cast<uint8_t>(value));
            runOpen = false;
            value = 0;
        }
    };
    for (char ch : file) {
        const uint8_t c = static_cast<uint8_t>(ch);
        const int digit = HexDigitValue(c);
        if (digit >= 0) {
            value = value * 16 + static_cast<uint32_t>(digit);
            runOpen = true;
        } else {
            separator(c);
        }
    }
    separator(' ');   // stores a run that the file ends on
    return suspicious;
}

} // namespace vendrix
