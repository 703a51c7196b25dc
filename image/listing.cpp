// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/listing.h"

#include "image/hex_text.h"
#include "image/protection_rows.h"

#include <algorithm>

namespace vendrix {

namespace {

// Formats an image as a text view, either as a vector of lines or as one joined string. For both
// forms ForEachDataRow() cuts the code into rows, AppendListingRow() formats them, and
// ProtectionSection() supplies the lines that follow. The hex flag picks between hex pairs and
// characters; the extra character column exists only in the joined text.
constexpr int kBytesPerRow = 8;
constexpr size_t kLongestRow = 7 + 4 * kBytesPerRow + 1; // five-digit address, hex and characters
const char* const kSectionTitle = ";---- Flash Security Bits ----";

// 0x7F lies between the two limits and passes through unchanged.
char ListingChar(uint8_t byte) { return byte < 0x20 || byte >= 0x80 ? '.' : static_cast<char>(byte); }

void AppendListingRow(std::string& out, uint32_t address, const uint8_t* bytes, int count, bool hex,
                      bool characters = false)
{
    out += HexText(address, 4);
    out += ": ";
    for (int k = 0; k < count; ++k) {
        if (hex) {
            AppendHexByte(out, bytes[k]);
            out += ' ';
        } else {
            out += ListingChar(bytes[k]);
        }
    }
    if (!hex || !characters)
        return;
    // The characters in a column of their own, also after a short last row.
    out.append(static_cast<size_t>(3 * (kBytesPerRow - count)) + 1, ' ');
    // Three bytes give 9 hex columns and 16 blanks, 25 in all, the same as a full row's 24 and 1,
    // so the characters line up.
    for (int k = 0; k < count; ++k)
        out += ListingChar(bytes[k]);
}

// Calls `row(address, count)` for every data row of the image.
template <typename RowFn>
void ForEachDataRow(const Image& image, RowFn row)
{
    // With CodeCount 20 the rows start at 0, 8 and 16, the last holding 4 bytes.
    for (int32_t start = 0; start < image.CodeCount; start += kBytesPerRow)
        row(static_cast<uint32_t>(start), std::min(kBytesPerRow, image.CodeCount - start));
}

std::vector<std::string> ProtectionSection(const Image& image)
{
    std::vector<std::string> lines = ProtectionRows(image);
    if (!lines.empty())
        lines.insert(lines.begin(), kSectionTitle);
    return lines;
}

} // namespace

std::string ListingRow(uint32_t address, const uint8_t* bytes, int count, bool hex)
{
    std::string row;
    row.reserve(kLongestRow);
    AppendListingRow(row, address, bytes, count, hex);
    return row;
}

std::vector<std::string> BufferViewLines(const Image& image, bool hex)
{
    std::vector<std::string> lines;
    lines.reserve(image.CodeCount / kBytesPerRow + 1);
    ForEachDataRow(image, [&](uint32_t address, int count) {
        lines.push_back(ListingRow(address, &image.CodeBuffer[address], count, hex));
    });
    // The lines belong to a temporary that lives only for this loop, so they can be moved out.
    for (auto& line : ProtectionSection(image))
        lines.push_back(std::move(line));
    return lines;
}

std::string BufferViewText(const Image& image, bool hex) { return BufferViewText(image, hex, false); }

std::string BufferViewText(const Image& image, bool hex, bool withCharacters)
{
    std::string text;
    text.reserve((image.CodeCount / kBytesPerRow + 1) * (kLongestRow + 2));
    bool first = true;
    // The break goes before each line but the first, so none is added at the end; an empty last
    // protection row still leaves the text ending in one.
    auto startLine = [&] {
        if (!first)
            text += "\r\n";
        first = false;
    };
    ForEachDataRow(image, [&](uint32_t address, int count) {
        startLine();
        AppendListingRow(text, address, &image.CodeBuffer[address], count, hex, withCharacters);
    });
    for (const auto& line : ProtectionSection(image)) {
        startLine();
        text += line;
    }
    return text;
}

} // namespace vendrix
