// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/protection_rows.h"

#include "image/hex_text.h"

namespace vendrix {

namespace {
// Unpacks protection bytes into letters, four 2-bit codes to a byte, and gathers them in a pending
// row that is flushed after every fourth entry.
constexpr int kEntriesPerGroup = 32; // 128 blocks
constexpr size_t kFullRowChars = 32; // 16 letters with their blanks
} // namespace

std::string ProtectionHeader(int entryIndex)
{
    const uint32_t firstBlock = 4u * static_cast<uint32_t>(entryIndex);
    return ";       Blocks " + HexText(firstBlock, 4) + "-" + HexText(firstBlock + 127, 4) + ":";
}

const char* ProtectionLetter(int code)
{
    static const char* const kLetters[] = {"U ", "F ", "R ", "W "};
    return kLetters[code & 3];
}

std::vector<std::string> ProtectionRows(const Image& image)
{
    std::vector<std::string> rows;
    if (image.SecurityCount <= 0)
        return rows;
    std::string pending;
    for (int j = 0; j < image.SecurityCount; ++j) {
        // 32 entries fill exactly eight rows, so pending is empty here and a header never splits a
        // row.
        if (j % kEntriesPerGroup == 0)
            rows.push_back(ProtectionHeader(j));
        const uint8_t entry = image.SecurityBuffer[j];
        // Lowest bits first: 0xE4 gives "U F R W ". ProtectionLetter() masks off the bits above
        // the code.
        for (int shift = 0; shift < 8; shift += 2)
            pending += ProtectionLetter(entry >> shift);
        if (pending.size() >= kFullRowChars) {
            pending.pop_back();
            rows.push_back(pending);
            pending.clear();
        }
    }
    rows.push_back(pending);
    return rows;
}

} // namespace vendrix
