// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/flash_security.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

using testing::ImageWith;
using testing::LoadTarget;
using testing::ProtectionOf;

// Checks the text form of the block protection in both directions. Reading turns the letters U, F,
// R and W into the 2-bit values 0 to 3 and packs four blocks into each entry, the first in the
// lowest bits; a semicolon starts a comment that runs to the line end. Writing gives the fixed
// legend, then headers and rows of letters. Legend and headers are comments to the reader, which
// is what lets written text be read back.
const std::string kLegend =
    ";  Legend:\r\n; U - Unprotected\r\n; F - Factory\r\n; R - Read protected (Field Upgrade)\r\n"
    "; W - Write (Full) protected\r\n\r\n";
const std::string kAllU = "U U U U U U U U U U U U U U U U\r\n";

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<uint8_t> entries;
};

class FlashSecurityReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FlashSecurityReader, TakesOneBlockPerLetter)
{
    auto image = LoadTarget();
    ReadFlashSecurity(GetParam().text, *image);
    EXPECT_EQ(ProtectionOf(*image), GetParam().entries);
    EXPECT_EQ(image->SecurityCount, static_cast<int32_t>(GetParam().entries.size()));
    EXPECT_EQ(image->CodeCount, 0);
}

// UFRW gives 0 | 1 << 2 | 2 << 4 | 3 << 6 = 0xE4. An entry begun but not filled keeps 0, the value
// of U, in its open places, so UUUUF ends with 0x01. Other characters store nothing, which makes
// Flash count as a single F.
INSTANTIATE_TEST_SUITE_P(Image, FlashSecurityReader,
                         ::testing::Values(ReadCase{"LowestBlockInLowestBits", "UFRW WWWW\r\nU", {0xE4, 0xFF, 0x00}},
                                           ReadCase{"LowerCaseWithoutSeparators", "ufrw", {0xE4}},
                                           ReadCase{"FifthLetterOpensSecondEntry", "UUUUF", {0x00, 0x01}},
                                           ReadCase{"WordOutsideCommentCountsItsLetters", "Flash", {0x01}},
                                           ReadCase{"OtherCharactersIgnored", "1 2 3 x y z\t-W", {0x03}},
                                           ReadCase{"CommentRunsToCarriageReturn", "; W W W\rU; R\r\nF", {0x04}},
                                           ReadCase{"CommentRunsToLineFeed", "; note: W\nF ; R\n  W", {0x0D}},
                                           ReadCase{"OwnLegendAndHeadersAddNothing",
                                                    kLegend + ";       Blocks 0000-007F:\r\nR W \r\n",
                                                    {0x0E}},
                                           ReadCase{"NoLettersNoEntries", "; only a comment W\r\n1234\r\n", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashSecurityReader, LettersPastTheLastEntryMergeIntoIt)
{
    auto image = LoadTarget();
    // The U letters use up every entry, four blocks each. F and R then go into the first two
    // places of the last entry, 0x01 | 0x08 = 0x09, while xx takes no place.
    ReadFlashSecurity(std::string(4 * kMaxSecurityCount, 'U') + "F" + "xxR", *image);
    EXPECT_EQ(image->SecurityCount, kMaxSecurityCount);
    EXPECT_EQ(image->SecurityBuffer[kMaxSecurityCount - 1], 0x01 | 0x02 << 2);
    EXPECT_EQ(image->SecurityBuffer[kMaxSecurityCount], 0);
}

struct WriteCase {
    const char* name;
    std::vector<uint8_t> entries;
    std::string afterLegend;
};

class FlashSecurityWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FlashSecurityWriter, WritesLegendHeadersAndRows)
{
    EXPECT_EQ(WriteFlashSecurity(*ImageWith({0x42}, GetParam().entries)), kLegend + GetParam().afterLegend);
}

// 0x1B has 3 in its lowest bits and so writes W first. A full row takes 16 letters with no blank
// at its end, and a header covers 128 blocks, or 32 entries. Eight entries fill two rows exactly,
// so the closing line end stands alone as an empty line; 33 entries need a second header for the
// last four letters.
INSTANTIATE_TEST_SUITE_P(Image, FlashSecurityWriter,
                         ::testing::Values(WriteCase{"NoProtectionLegendOnly", {}, ""},
                                           WriteCase{"OneEntry", {0x1B}, ";       Blocks 0000-007F:\r\nW R F U \r\n"},
                                           WriteCase{"EightEntriesEndWithEmptyLine", std::vector<uint8_t>(8, 0),
                                                     ";       Blocks 0000-007F:\r\n" + kAllU + kAllU + "\r\n"},
                                           WriteCase{"ThirtyThreeEntries", std::vector<uint8_t>(33, 0),
                                                     [] {
                                                         std::string text = ";       Blocks 0000-007F:\r\n";
                                                         for (int k = 0; k < 8; ++k)
                                                             text += kAllU;
                                                         return text + ";       Blocks 0080-00FF:\r\nU U U U \r\n";
                                                     }()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashSecurity, ReadsBackWhatItWrites)
{
    // The counts lie around a full row (4 entries) and a full header group (32), and end with the
    // largest count allowed.
    for (int count : {1, 3, 4, 5, 32, 33, 128, kMaxSecurityCount}) {
        auto written = ImageWith({}, testing::RandomBytes(count, count));
        auto read = LoadTarget();
        ReadFlashSecurity(WriteFlashSecurity(*written), *read);
        EXPECT_EQ(ProtectionOf(*read), ProtectionOf(*written)) << count << " entries";
    }
}

} // namespace
} // namespace vendrix
