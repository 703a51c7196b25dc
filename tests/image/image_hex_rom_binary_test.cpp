// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/binary_image.h"
#include "image/hex_rom.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

using testing::CodeOf;
using testing::ImageWith;
using testing::LoadTarget;

// Checks the two formats that carry no addresses: a hex listing and raw bytes. Both readers place
// bytes from cell 0 upward, set CodeCount and leave SecurityCount at kSecurityNone, and both
// writers put out just the counted bytes. The hex reader also returns a flag for characters that
// do not look like a listing, but reads on past them. The last test drives both readers to the end
// of the buffer and beyond.
struct RomReadCase {
    const char* name;
    std::string text;
    std::vector<uint8_t> bytes;
    bool suspicious;
};

class HexRomReader : public ::testing::TestWithParam<RomReadCase> {};

TEST_P(HexRomReader, TakesEveryRunOfDigitsAsOneByte)
{
    auto image = LoadTarget();
    EXPECT_EQ(ReadHexRom(GetParam().text, *image), GetParam().suspicious);
    EXPECT_EQ(CodeOf(*image), GetParam().bytes);
    EXPECT_EQ(image->SecurityCount, kSecurityNone) << "the protection entries are not this reader's";
}

// A byte ends where its run of digits ends, and only the last two digits count, so ABC gives 0xBC.
// In 0x12 the x splits the text into 0 and 12 and sets the flag. The characters > and = pass
// quietly, while ?, x, t, z and 0x80 set it. The text with 0x80 is built from two literals because
// the escape would otherwise take in the digits 34.
INSTANTIATE_TEST_SUITE_P(
    Image, HexRomReader,
    ::testing::Values(
        RomReadCase{"FinalRunWithoutLineEnd", "12 34\r\n56", {0x12, 0x34, 0x56}, false},
        RomReadCase{"LongRunKeepsLastTwoDigits", "ABC", {0xBC}, false},
        RomReadCase{"VeryLongRun", "123456789ABCDEF01", {0x01}, false},
        RomReadCase{"PrefixIsSuspicious", "0x12", {0x00, 0x12}, true},
        RomReadCase{"SeparatorRunsStoreNothing", "\r\n\r\n   ,,,01,,, \t\r\n\r\n;:02   ", {0x01, 0x02}, false},
        RomReadCase{"LowerCaseDigits", "ab cd ef", {0xAB, 0xCD, 0xEF}, false},
        RomReadCase{"WordDataSplitsAtT", "data", {0xDA, 0x0A}, true},
        RomReadCase{"BelowQuestionMarkIsQuiet", "12>34=56", {0x12, 0x34, 0x56}, false},
        RomReadCase{"QuestionMarkIsSuspicious", "12?34", {0x12, 0x34}, true},
        RomReadCase{"HighByteIsSuspicious", std::string("12\x80") + "34", {0x12, 0x34}, true},
        RomReadCase{"SuspiciousWithoutAnyDigit", "zz", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct RomWriteCase {
    const char* name;
    int count;
    std::string expected;
};

class HexRomWriter : public ::testing::TestWithParam<RomWriteCase> {};

TEST_P(HexRomWriter, EightBytesToALine)
{
    std::vector<uint8_t> bytes(GetParam().count);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(WriteHexRom(*ImageWith(bytes)), GetParam().expected);
}

// A blank follows each byte, except that every eighth gets a line end instead. Ten bytes therefore
// end with a blank and sixteen with a line end.
INSTANTIATE_TEST_SUITE_P(Image, HexRomWriter,
                         ::testing::Values(RomWriteCase{"Empty", 0, ""},
                                           RomWriteCase{"TenBytes", 10, "00 01 02 03 04 05 06 07\r\n08 09 "},
                                           RomWriteCase{"SixteenBytesEndWithLineEnd", 16,
                                                        "00 01 02 03 04 05 06 07\r\n08 09 0A 0B 0C 0D 0E 0F\r\n"},
                                           RomWriteCase{"SeventeenBytesAddThreeCharacters", 17,
                                                        "00 01 02 03 04 05 06 07\r\n08 09 0A 0B 0C 0D 0E 0F\r\n10 "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryImage, WritesExactlyTheCountedBytes)
{
    auto image = ImageWith({0x00, 0xFF, 0x0D, 0x0A});
    image->CodeBuffer[4] = 0x77; // beyond the count: not part of the image
    // The length is given because the literal starts with a zero byte, where the constructor would
    // otherwise stop.
    EXPECT_EQ(WriteBinaryImage(*image), std::string("\x00\xFF\x0D\x0A", 4));
    EXPECT_EQ(WriteBinaryImage(Image{}), "");
}

TEST(BinaryImage, ReadsEveryByteFromAddressZero)
{
    auto image = LoadTarget();
    // 0x1A and the CR LF pair must come through as plain data, with no end-of-text or line-end
    // handling.
    ReadBinaryImage(std::string("\x00\x1A\r\n\xFF", 5), *image);
    EXPECT_EQ(CodeOf(*image), (std::vector<uint8_t>{0x00, 0x1A, 0x0D, 0x0A, 0xFF}));
    EXPECT_EQ(image->SecurityCount, kSecurityNone);
}

// Both address-less readers share this: the count stops one short of the
// buffer, and every further byte lands on its last cell.
TEST(AddresslessReaders, SaturateAtTheLastCell)
{
    // The buffer has kMaxCodeCount + 1 cells, so 0x22 lands on the last one and 0x33 then
    // overwrites it.
    std::string file = std::string(kMaxCodeCount, '\x11') + "\x22\x33";
    auto binary = LoadTarget();
    ReadBinaryImage(file, *binary);
    EXPECT_EQ(binary->CodeCount, kMaxCodeCount);
    EXPECT_EQ(binary->CodeBuffer[kMaxCodeCount - 1], 0x11);
    EXPECT_EQ(binary->CodeBuffer[kMaxCodeCount], 0x33) << "the file's last byte";

    std::string listing;
    for (int32_t i = 0; i < kMaxCodeCount; ++i)
        listing += "11 ";
    listing += "22 33";
    auto rom = LoadTarget();
    ReadHexRom(listing, *rom);
    EXPECT_EQ(rom->CodeCount, kMaxCodeCount);
    EXPECT_EQ(rom->CodeBuffer[kMaxCodeCount], 0x33);
}

} // namespace
} // namespace vendrix
