// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/hex_text.h"

namespace vendrix {

// Counts the digits by shifting out four bits at a time, zero still needing one, then fills a
// string of '0' from the right: 0x1A3 at width 5 gives "001A3".
std::string HexText(uint32_t value, int width)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int digits = 1;
    for (uint32_t rest = value >> 4; rest != 0; rest >>= 4)
        ++digits;
    if (digits < width)
        digits = width;
    std::string text(static_cast<size_t>(digits), '0');
    for (int k = digits - 1; k >= 0 && value != 0; --k, value >>= 4)
        text[k] = kDigits[value & 0x0F];
    return text;
}

} // namespace vendrix
