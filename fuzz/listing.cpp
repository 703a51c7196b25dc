// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer view of whatever a reader loaded: the first byte picks the
// format, the rest is the file. The view lists every code byte once, eight to
// a row, and a protection section exactly when there is protection data.

#include "fuzz/fuzz_support.h"
#include "image/listing.h"

namespace {

using namespace vendrix;

void CheckView(const Image& image, bool hex)
{
    const std::vector<std::string> lines = BufferViewLines(image, hex);
    const size_t dataRows = static_cast<size_t>((image.CodeCount + 7) / 8);
    FUZZ_CHECK(lines.size() >= dataRows);
    for (size_t row = 0; row < dataRows; ++row) {
        const size_t bytes = std::min<size_t>(8, static_cast<size_t>(image.CodeCount) - row * 8);
        const size_t addressWidth = lines[row].find(": ");
        FUZZ_CHECK(addressWidth == (row * 8 < 0x10000 ? 4u : 5u));
        FUZZ_CHECK(lines[row].size() == addressWidth + 2 + bytes * (hex ? 3 : 1));
    }
    const bool hasSection = lines.size() > dataRows;
    FUZZ_CHECK(hasSection == (image.SecurityCount > 0));
    if (hasSection) {
        FUZZ_CHECK(lines[dataRows] == ";---- Flash Security Bits ----");
        // A header per 32 entries, a row per 4 entries and one last row.
        const size_t entries = static_cast<size_t>(image.SecurityCount);
        FUZZ_CHECK(lines.size() == dataRows + 1 + (entries + 31) / 32 + entries / 4 + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    using namespace vendrix::fuzz;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    ReadResult result = ReadAs(FormatFromByte(data[0]), file);
    FinishLikeTheLoad(result);
    CheckCounts(*result.image);
    CheckView(*result.image, true);
    CheckView(*result.image, false);
    return 0;
}
