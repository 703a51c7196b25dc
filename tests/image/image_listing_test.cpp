// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/listing.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

using testing::ImageWith;

// Checks the text that the image view shows: single rows from ListingRow, then whole views from
// BufferViewLines and BufferViewText. Rows are tested first with raw bytes and an address, so the
// view tests can concentrate on splitting into lines, the protection section and joining. Expected
// strings are compared exactly, including the blank at the end of a hex row. The view tests build
// an Image, and its two counts decide how much of each buffer is listed.
struct RowCase {
    const char* name;
    uint32_t address;
    std::vector<uint8_t> bytes;
    bool hex;
    std::string expected;
};

class ListingRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ListingRows, MatchTheViewLayout)
{
    const auto& c = GetParam();
    EXPECT_EQ(ListingRow(c.address, c.bytes.data(), static_cast<int>(c.bytes.size()), c.hex), c.expected);
}

// Bytes 0x20 to 0x7F appear as themselves in the characters view, and the values just outside,
// 0x1F and 0x80, become dots. The boundary string is put together from pieces because \x7F
// followed directly by A would be read as one longer hex escape. Addresses are padded to four
// digits but not cut, so 0x10000 keeps its five.
INSTANTIATE_TEST_SUITE_P(
    Image, ListingRows,
    ::testing::Values(
        RowCase{"HexEndsWithBlank",
                0x10,
                {0x3F, 0x00, 0xA1, 0x7E, 0x00, 0x00, 0xFF, 0x30},
                true,
                "0010: 3F 00 A1 7E 00 00 FF 30 "},
        RowCase{"AsciiSameBytes", 0x10, {0x3F, 0x00, 0xA1, 0x7E, 0x00, 0x00, 0xFF, 0x30}, false, "0010: ?..~...0"},
        RowCase{"AsciiBoundaries",
                0,
                {0x00, 0x1F, 0x80, 0xFF, 0x20, 0x7E, 0x7F, 0x41},
                false,
                std::string("0000: .... ~") + '\x7F' + "A"},
        RowCase{"ShortRow", 0x08, {0x41}, true, "0008: 41 "},
        RowCase{"FiveDigitAddress", 0x10000, {0x00, 0x01}, true, "10000: 00 01 "},
        RowCase{"LowerAddressPadded", 0xA8, {0xAB}, false, "00A8: ."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BufferView, EmptyImageListsNothing)
{
    Image image;
    EXPECT_TRUE(BufferViewLines(image, true).empty());
    EXPECT_EQ(BufferViewText(image, true), "");
}

TEST(BufferView, EightBytesPerLineWithShortLastLine)
{
    std::vector<uint8_t> nine{0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Exactly eight bytes must give one line with no empty line after it; the ninth byte then
    // opens a second line at 0008.
    EXPECT_EQ(BufferViewLines(*ImageWith({nine.begin(), nine.begin() + 8}), true),
              (std::vector<std::string>{"0000: 00 01 02 03 04 05 06 07 "}));
    EXPECT_EQ(BufferViewLines(*ImageWith(nine), true),
              (std::vector<std::string>{"0000: 00 01 02 03 04 05 06 07 ", "0008: 08 "}));
}

// A wide view: hex rows with their characters in a column of their own;
// the characters view and the protection section stay as they are.
TEST(BufferView, WideViewShowsCharactersBesideTheHex)
{
    Image image;
    const std::string bytes = "PSoC 1\x01\x80ok";
    std::copy(bytes.begin(), bytes.end(), image.CodeBuffer.begin());
    image.CodeCount = static_cast<int32_t>(bytes.size());
    image.SecurityBuffer[0] = 0xE4;
    image.SecurityCount = 1;
    const std::string text = BufferViewText(image, true, true);
    // The second row has two bytes, so blanks fill the space of the six absent ones and keep the
    // character column aligned. The final semicolon belongs to the protection title, which shows
    // that the section still follows the wide rows.
    EXPECT_TRUE(text.starts_with("0000: 50 53 6F 43 20 31 01 80  PSoC 1..\r\n"
                                 "0008: 6F 6B                    ok\r\n;"))
        << text;
    EXPECT_EQ(BufferViewText(image, false, true), BufferViewText(image, false));
}

TEST(BufferView, AddressesGrowToFiveDigits)
{
    auto image = ImageWith(std::vector<uint8_t>(65544, 0x41));
    const auto lines = BufferViewLines(*image, false);
    ASSERT_EQ(lines.size(), 65544u / 8);
    EXPECT_EQ(lines[8191], "FFF8: AAAAAAAA");
    EXPECT_EQ(lines[8192], "10000: AAAAAAAA");
}

struct ProtectionCase {
    const char* name;
    // Each entry packs four blocks of two bits, lowest block in the lowest bits: 0xE4 is 11 10 01
    // 00, read from the right as U F R W.
    std::vector<uint8_t> entries;
    std::vector<std::string> section; // the view's lines after the data lines
};

class ProtectionSection : public ::testing::TestWithParam<ProtectionCase> {};

const std::string kTitle = ";---- Flash Security Bits ----";
// A header covers 128 blocks, which is 32 entries, or eight lines of sixteen blocks. Entry 33
// therefore starts the section headed 0080-00FF.
const std::string kFirstHeader = ";       Blocks 0000-007F:";
// A full line has no blank at its end, while a partly filled one keeps it.
const std::string kAllU = "U U U U U U U U U U U U U U U U";

TEST_P(ProtectionSection, FollowsTheDataLines)
{
    auto image = ImageWith({0x11, 0x22}, GetParam().entries);
    std::vector<std::string> expected{"0000: 11 22 "};
    expected.insert(expected.end(), GetParam().section.begin(), GetParam().section.end());
    EXPECT_EQ(BufferViewLines(*image, true), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Image, ProtectionSection,
    ::testing::Values(ProtectionCase{"None", {}, {}},
                      ProtectionCase{"OneEntryLowestBlockFirst", {0xE4}, {kTitle, kFirstHeader, "U F R W "}},
                      ProtectionCase{"FullLineThenEmptyLine", {0, 0, 0, 0}, {kTitle, kFirstHeader, kAllU, ""}},
                      ProtectionCase{"FiveEntries", {0, 0, 0, 0, 0xFF}, {kTitle, kFirstHeader, kAllU, "W W W W "}},
                      ProtectionCase{"SecondHeaderSpansFull128Blocks",
                                     std::vector<uint8_t>(33, 0),
                                     {kTitle, kFirstHeader, kAllU, kAllU, kAllU, kAllU, kAllU, kAllU, kAllU, kAllU,
                                      ";       Blocks 0080-00FF:", "U U U U "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BufferView, NegativeSecurityCountMeansNoSection)
{
    auto image = ImageWith({0x11}, {0xFF});
    // The entry stays in the buffer, so this shows that the count alone decides whether the
    // section appears.
    image->SecurityCount = kSecurityNone;
    EXPECT_EQ(BufferViewLines(*image, true), (std::vector<std::string>{"0000: 11 "}));
}

TEST(BufferView, SwitchingFormatKeepsTheProtectionSection)
{
    auto image = ImageWith({0x41, 0x42, 0x43}, {0x1B});
    const auto hex = BufferViewLines(*image, true);
    const auto ascii = BufferViewLines(*image, false);
    ASSERT_EQ(hex.size(), ascii.size());
    EXPECT_EQ(hex[0], "0000: 41 42 43 ");
    EXPECT_EQ(ascii[0], "0000: ABC");
    EXPECT_EQ(std::vector<std::string>(hex.begin() + 1, hex.end()),
              std::vector<std::string>(ascii.begin() + 1, ascii.end()));
    // 0x1B is 00 01 10 11, the reverse of the 0xE4 pattern, so its blocks read W R F U.
    EXPECT_EQ(hex.back(), "W R F U ");
}

TEST(BufferView, TextIsTheLinesJoinedByCrLf)
{
    // 1000 bytes give 125 data lines, and 40 entries run past the first 32, so the joined text
    // also contains a second block header.
    auto image = ImageWith(testing::RandomBytes(1000, 7), std::vector<uint8_t>(40, 0x9C));
    for (bool hex : {true, false}) {
        std::string joined;
        for (const auto& line : BufferViewLines(*image, hex))
            joined += (joined.empty() ? "" : "\r\n") + line;
        EXPECT_EQ(BufferViewText(*image, hex), joined);
    }
}

} // namespace
} // namespace vendrix
