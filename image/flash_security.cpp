// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/flash_security.h"

#include "image/protection_rows.h"

#include <algorithm>

namespace vendrix {

namespace {

// Writes protection modes as a commented letter listing and reads such a listing back into 2-bit
// codes. The reader keeps its comment state, letter count and line number between feed() calls, so
// pieces may be cut anywhere. finish() must follow the last piece, because only it sets
// SecurityCount. Stray text is noted but does not stop the reading; the caller decides what it
// means.
const char* const kLegend = ";  Legend:\r\n"
                            "; U - Unprotected\r\n"
                            "; F - Factory\r\n"
                            "; R - Read protected (Field Upgrade)\r\n"
                            "; W - Write (Full) protected\r\n"
                            "\r\n";

// The 2-bit code of a protection letter, or -1.
int ProtectionCode(char c)
{
    switch (c) {
    case 'U':
    case 'u': return 0;
    case 'F':
    case 'f': return 1;
    case 'R':
    case 'r': return 2;
    case 'W':
    case 'w': return 3;
    default: return -1;
    }
}

} // namespace

std::string WriteFlashSecurity(const Image& image)
{
    std::string out = kLegend;
    for (const auto& row : ProtectionRows(image)) {
        out += row;
        out += "\r\n";
    }
    return out;
}

void FlashSecurityReader::feed(std::string_view piece)
{
    for (char c : piece) {
        if (c == ';') {
            inComment_ = true;
        } else if (c == '\r' || c == '\n') {
            inComment_ = false;
            // Only LF advances the line number, so a CR LF pair counts once.
            line_ += c == '\n';
        } else if (!inComment_) {
            const int code = ProtectionCode(c);
            if (code < 0) {
                // Keeps the first stray line only; 0 means none so far.
                if (strayLine_ == 0 && c != ' ' && c != '\t')
                    strayLine_ = line_;
                continue;
            }
            // Once the last valid entry is in use, further letters merge into it.
            const int64_t entry = std::min<int64_t>(letters_ / 4, kMaxSecurityCount - 1);
            // The OR relies on a zeroed buffer. Letters U, F, R, W give 0 + 4 + 32 + 192 = 0xE4.
            image_.SecurityBuffer[entry] |= static_cast<uint8_t>(code << (2 * (letters_ % 4)));
            ++letters_;
        }
    }
}

void FlashSecurityReader::finish()
{
    // Rounds up to whole entries: 5 letters make 2, and the three unnamed blocks stay 0,
    // unprotected.
    image_.SecurityCount = static_cast<int32_t>(std::min<int64_t>((letters_ + 3) / 4, kMaxSecurityCount));
}

void ReadFlashSecurity(std::string_view file, Image& image)
{
    FlashSecurityReader reader(image);
    reader.feed(file);
    reader.finish();
}

} // namespace vendrix
