// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hexadecimal text as every listing and file of the image writes and reads it:
// upper-case digits, zero-padded to a minimum width.

#include <cstdint>
#include <string>

namespace vendrix {

// `value` in upper-case hex, at least `width` digits (more when it needs them).
std::string HexText(uint32_t value, int width);

// Appends the two upper-case digits of `byte`.
inline void AppendHexByte(std::string& out, uint8_t byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The value of a hex digit in either case, or -1 for any other character.
inline int HexDigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace vendrix
