#include "image/flash_security.h"

#include "image/protection_rows.h"

#include <algorithm>

namespace vendrix {

namespace {

const char* const kLegend =
    ";  Legend:\r\n"
    "; U - Unprotected\r\n"
    "; F - Factory\r\n"
    "; R - Read protected (Field Upgrade)\r\n"
    "; W - Write (Full) protected\r\n"
    "\r\n";

// The 2-bit code of a protection letter, or -1.
int ProtectionCode(char c)
{
    switch (c) {
    case 'U': case 'u': return 0;
    case 'F': case 'f': return 1;
    case 'R': case 'r': return 2;
    case 'W': case 'w': return 3;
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

void ReadFlashSecurity(std::string_view file, Image& image)
{
    bool inComment = false;
    int64_t letters = 0;
    for (char c : file) {
        if (c == ';') {
            inComment = true;
        } else if (c == '\r' || c == '\n') {
            inComment = false;
        } else if (!inComment) {
            const int code = ProtectionCode(c);
            if (code < 0)
                continue;
            // Once the last valid entry is in use, further letters merge into it.
            const int64_t entry = std::min<int64_t>(letters / 4, kMaxSecurityCount - 1);
            image.SecurityBuffer[entry] |= static_cast<uint8_t>(code << (2 * (letters % 4)));
            ++letters;
        }
    }
    image.SecurityCount = static_cast<int32_t>(std::min<int64_t>((letters + 3) / 4, kMaxSecurityCount));
}

} // namespace vendrix
