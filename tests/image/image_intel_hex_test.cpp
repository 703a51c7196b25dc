// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/status_log.h"
#include "image/hex_text.h"
#include "image/intel_hex.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace vendrix {
namespace {

using testing::CodeOf;
using testing::ImageWith;
using testing::LoadTarget;
using testing::ProtectionOf;

// One well-formed record, as a test writes its input files by hand.
std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    // The length byte counts the data alone, and the address goes high byte first. data must hold
    // at most 255 bytes, since its size is cut to one byte.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    const uint8_t sum = static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0));
    // The checksum brings the sum of all record bytes to 0 modulo 256: for 0x55 at address 0, 0x01
    // + 0x55 = 0x56 and the last byte is 0xAA. A sum of 0 gives 0x100, which the cast turns into
    // 0x00.
    bytes.push_back(static_cast<uint8_t>(0x100 - sum));
    std::string text = ":";
    for (uint8_t b : bytes)
        text += HexText(b, 2);
    return text;
}

std::string Data(uint16_t address, const std::vector<uint8_t>& data) { return Record(0x00, address, data); }
// A type 04 record whose upper address 0x0010 opens the protection region; the data records after
// it go there until another region opens.
const std::string kProtection = ":020000040010EA";
// Upper address 0x0020 opens the region with the 16-bit sum of the code bytes.
const std::string kChecksum = ":020000040020DA";
// The lower-case ff matters, because the writer's output is compared with it character by
// character.
const std::string kEnd = ":00000001ff";

// ---- Writing -------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::vector<uint8_t> code;
    std::vector<uint8_t> protection;
    std::vector<std::string> lines;
};

class IntelHexWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IntelHexWriter, WritesTheRegionsInOrder)
{
    std::string expected;
    for (const auto& line : GetParam().lines)
        expected += line + "\r\n";
    EXPECT_EQ(WriteIntelHex(*ImageWith(GetParam().code, GetParam().protection)), expected);
}

std::vector<uint8_t> Counting(int count, int from = 0)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(from));
    return bytes;
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    while (times-- > 0)
        out += text;
    return out;
}

// The order is code, protection, checksum, end, and a region without bytes is left out along with
// its address record. The sum covers the code alone, high byte first: the 70 bytes 0 to 69 add up
// to 2415 = 0x096F, and in the last case 0xFF gives 00FF with the protection bytes not counted. No
// code means no checksum region either.
INSTANTIATE_TEST_SUITE_P(
    Image, IntelHexWriter,
    ::testing::Values(WriteCase{"Empty", {}, {}, {kEnd}},
                      WriteCase{"ThreeBytes", {1, 2, 3}, {}, {":03000000010203F7", kChecksum, ":020000000006F8", kEnd}},
                      WriteCase{"ExactlyOneFullRecord",
                                std::vector<uint8_t>(64, 0x30),
                                {},
                                {":40000000" + Repeat("30", 64) + "C0", kChecksum, ":020000000C00F2", kEnd}},
                      WriteCase{"SeventyBytes",
                                Counting(70),
                                {},
                                {[] {
                                     std::string line = ":40000000";
                                     for (int b = 0; b < 64; ++b)
                                         line += HexText(b, 2);
                                     return line + "E0";
                                 }(),
                                 ":06004000404142434445"
                                 "2B",
                                 kChecksum, ":02000000096F86", kEnd}},
                      WriteCase{"ProtectionOnly",
                                {},
                                std::vector<uint8_t>(8, 0),
                                {kProtection, ":08000000" + Repeat("00", 8) + "F8", kEnd}},
                      WriteCase{"CodeAndProtection",
                                {0xFF},
                                {0xE4, 0x1B},
                                {":01000000FF00", kProtection, ":02000000E41BFF", kChecksum, ":0200000000FFFF", kEnd}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntelHexWriter, SixtyFiveBytesEndWithOneByteRecordAt0040)
{
    // 64 bytes fill the first record, so the 65th goes to address 0x0040, and the checksum region
    // must follow directly.
    const std::string text = WriteIntelHex(*ImageWith(std::vector<uint8_t>(65, 0x01)));
    EXPECT_NE(text.find("\r\n:0100400001BE\r\n" + kChecksum), std::string::npos) << text;
}

TEST(IntelHexWriter, CodeRegionStopsAt64KiB)
{
    auto image = std::make_unique<Image>();
    // With a 16-bit record address, the last full record starts at 0x10000 - 64 = 0xFFC0. One byte
    // more cannot be addressed, so the writer throws instead of giving a shortened text;
    // IntelHexCanHold tells a caller beforehand.
    image->CodeCount = kIntelHexMaxCodeCount;
    EXPECT_TRUE(IntelHexCanHold(*image));
    EXPECT_NE(WriteIntelHex(*image).find(":40FFC000"), std::string::npos);
    image->CodeCount = kIntelHexMaxCodeCount + 1;
    EXPECT_FALSE(IntelHexCanHold(*image));
    EXPECT_THROW(WriteIntelHex(*image), std::length_error);
}

// ---- Reading -------------------------------------------------------------

struct ReadOutcome {
    // True when the text was read through without an error; an end-of-file record is not needed
    // for it.
    bool reachedEnd;
    std::vector<std::string> status;
    std::unique_ptr<Image> image;
};

// Hands back the image and status after a failed read too, so a test can look at what was stored
// before the error.
ReadOutcome Read(const std::string& text)
{
    ReadOutcome outcome{false, {}, LoadTarget()};
    StatusLog status;
    outcome.reachedEnd = ReadIntelHex(text, *outcome.image, status);
    outcome.status = status.statusLines();
    return outcome;
}

// end follows each line, the last one included, which matters because a record is stored only once
// something closes it.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n")
{
    std::string text;
    for (const auto& line : lines)
        text += line + end;
    return text;
}

struct ErrorCase {
    const char* name;
    std::string text;
    std::string error;
};

class IntelHexErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(IntelHexErrors, StopReadingWithTheRecordNumber)
{
    const auto outcome = Read(GetParam().text);
    EXPECT_FALSE(outcome.reachedEnd);
    EXPECT_EQ(outcome.status, std::vector<std::string>{GetParam().error});
}

const std::string kGood = Data(0, {0x55});

// The number in a message counts records: text outside them is skipped uncounted, and CR LF closes
// just one. In :0200000055A9 the sum is right (0x02 + 0x55 + 0xA9 = 0x100) and only the length is
// wrong; with both wrong, the length is reported. 999 bytes are still taken in and fail on their
// length, while 1000 are refused as too long.
INSTANTIATE_TEST_SUITE_P(
    Image, IntelHexErrors,
    ::testing::Values(ErrorCase{"BlankInsideRecord", ":01000000 55AA\r\n", "Incorrect symbol (line 1)."},
                      ErrorCase{"ColonInsideRecord", ":0100:000055AA\r\n", "Incorrect symbol (line 1)."},
                      ErrorCase{"TabBeforeLineEnd", kGood + "\t\r\n" + kEnd + "\r\n", "Incorrect symbol (line 1)."},
                      ErrorCase{"CommentLinesAreNotRecords",
                                Lines({"; made by hand", kGood, "", "text between records", kGood, kGood + "x", kEnd}),
                                "Incorrect symbol (line 3)."},
                      ErrorCase{"CrLfPairClosesOneRecord", Lines({kGood, kGood, kGood, kGood, ":0100000055AB", kEnd}),
                                "Incorrect record checksum (line 5)."},
                      ErrorCase{"LfOnlyCountsLikeCrLf", Lines({kGood, ":0100000055AB", kEnd}, "\n"),
                                "Incorrect record checksum (line 2)."},
                      ErrorCase{"LengthByteDisagrees", ":0200000055A9\r\n", "Incorrect record length (line 1)."},
                      ErrorCase{"LengthCheckedBeforeChecksum", ":0200000055FF\r\n",
                                "Incorrect record length (line 1)."},
                      ErrorCase{"NineHundredNinetyNineBytesStillRead", ":" + Repeat("00", 999) + "\r\n",
                                "Incorrect record length (line 1)."},
                      ErrorCase{"ThousandBytesTooLong", Lines({kGood, ":" + Repeat("00", 1000)}), "Too long line 2."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntelHexReader, BytesPlacedBeforeAnErrorStayInTheBuffer)
{
    // The first record is already stored when zz stops the second, and nothing is rolled back.
    const auto outcome = Read(Lines({Data(0, {0x12, 0x34})}) + ":01000000zz\r\n");
    EXPECT_FALSE(outcome.reachedEnd);
    EXPECT_EQ(outcome.image->CodeBuffer[1], 0x34);
}

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<uint8_t> code;
    std::vector<uint8_t> protection;
    std::vector<std::string> status;
};

class IntelHexReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IntelHexReads, ToTheEnd)
{
    const auto outcome = Read(GetParam().text);
    EXPECT_TRUE(outcome.reachedEnd);
    EXPECT_EQ(CodeOf(*outcome.image), GetParam().code);
    EXPECT_EQ(ProtectionOf(*outcome.image), GetParam().protection);
    EXPECT_EQ(outcome.status, GetParam().status);
}

// Also given when the checksum record holds a single byte, even one equal to the sum. The read
// itself still succeeds.
const std::string kWarning = "Possible wrong data (checksum error).";

// A last record without a line end is lost, while a blank as the final byte of the text closes it.
// The records of one and five bytes are skipped untested, and the end record, itself five bytes,
// does not stop the reading. Code goes by the 16-bit record address alone; protection entries go
// one after another from the start of their section, whatever their address. The sum is taken over
// the code records as read, so 0x01 overwritten by 0x02 still adds up to 0x0003.
INSTANTIATE_TEST_SUITE_P(
    Image, IntelHexReads,
    ::testing::Values(
        ReadCase{
            "LfOnlyLineEnds", Lines({Data(0, {1, 2}), kChecksum, Data(0, {0x00, 0x03}), kEnd}, "\n"), {1, 2}, {}, {}},
        ReadCase{"LoneCrLineEnds", Lines({Data(0, {1, 2}), kEnd}, "\r"), {1, 2}, {}, {}},
        ReadCase{"LowerCaseDigits", ":02000000abcd86\r\n", {0xAB, 0xCD}, {}, {}},
        ReadCase{"LastRecordWithoutLineEndIsLeftOut", Lines({Data(0, {7})}) + Data(1, {8}), {7}, {}, {}},
        ReadCase{"NonDigitAsLastByteClosesTheRecord", Data(0, {7}) + " ", {7}, {}, {}},
        ReadCase{"OddDigitDropped", ":0100000007F81\r\n", {7}, {}, {}},
        ReadCase{"ShortRecordsSkippedUntested", Lines({":00", ":FFFFFFFFFF", Data(0, {9})}), {9}, {}, {}},
        ReadCase{"RecordsAfterEndOfFileStillRead", Lines({kEnd, Data(0, {5})}), {5}, {}, {}},
        ReadCase{"UpperAddressDoesNotMoveCode", Lines({Record(4, 0, {0x00, 0x01}), Data(2, {5})}), {0, 0, 5}, {}, {}},
        ReadCase{"ProtectionEntriesIgnoreRecordAddress",
                 Lines({kProtection, Data(0x0300, {0xE4}), Data(0, {0x1B, 0xFF})}),
                 {},
                 {0xE4, 0x1B, 0xFF},
                 {}},
        ReadCase{"SecondProtectionSectionStartsAgain",
                 Lines({kProtection, Data(0, {1, 2, 3}), kProtection, Data(0, {9})}),
                 {},
                 {9},
                 {}},
        ReadCase{"ChecksumRegionKeepsProtection",
                 Lines({Data(0, {0x10}), kProtection, Data(0, {0xFF}), kChecksum, Data(0, {0x00, 0x10})}),
                 {0x10},
                 {0xFF},
                 {}},
        ReadCase{"ChecksumMismatchWarnsAndGoesOn",
                 Lines({Data(0, {0x10}), kChecksum, Data(0, {0x00, 0x11}), kEnd}),
                 {0x10},
                 {},
                 {kWarning}},
        ReadCase{"OverwrittenBytesCountTwiceInTheSum",
                 Lines({Data(0, {0x01}), Data(0, {0x02}), kChecksum, Data(0, {0x00, 0x03})}),
                 {0x02},
                 {},
                 {}},
        ReadCase{"OneByteChecksumRecordCannotConfirm",
                 Lines({Data(0, {0x10}), kChecksum, Data(0, {0x10})}),
                 {0x10},
                 {},
                 {kWarning}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntelHexReader, LoneRecordAt0100LeavesZeroGap)
{
    const auto outcome = Read(Lines({Data(0x0100, std::vector<uint8_t>(16, 0xEE))}));
    // The count reaches to the end of the record, 0x100 + 16 = 0x110, so the zero cells before it
    // belong to the image.
    ASSERT_EQ(outcome.image->CodeCount, 0x110);
    EXPECT_EQ(std::count(outcome.image->CodeBuffer.begin(), outcome.image->CodeBuffer.begin() + 0x100, 0), 0x100);
    EXPECT_EQ(outcome.image->CodeBuffer[0x10F], 0xEE);
}

TEST(IntelHexReader, ProtectionBeyondTheBufferIsDroppedOnceReported)
{
    std::vector<std::string> lines{kProtection};
    // Record r holds the value r + 1, so entry 1022, in the sixteenth record, must be 16, and
    // entry 1023 from that same record must not be stored. The message appears once although two
    // records lose entries.
    for (int r = 0; r < 17; ++r) // 1,088 entries
        lines.push_back(Data(static_cast<uint16_t>(r * 64), std::vector<uint8_t>(64, static_cast<uint8_t>(r + 1))));
    lines.push_back(kEnd);
    const auto outcome = Read(Lines(lines));
    EXPECT_TRUE(outcome.reachedEnd);
    EXPECT_EQ(outcome.image->SecurityCount, kMaxSecurityCount);
    EXPECT_EQ(outcome.image->SecurityBuffer[kMaxSecurityCount - 1], 16);
    EXPECT_EQ(outcome.image->SecurityBuffer[kMaxSecurityCount], 0) << "nothing stored past the last valid entry";
    EXPECT_EQ(outcome.status, std::vector<std::string>{"Protection data beyond 1023 entries ignored."});
}

TEST(IntelHexReader, ReadsBackWhatItWrites)
{
    // The counts take in the empty image, the record size of 64 and one more, and the largest code
    // the format holds. count % 1024 keeps the protection within kMaxSecurityCount and gives none
    // for 65536. An empty status also shows that the written checksum matched.
    for (int count : {0, 1, 64, 65, 65536}) {
        auto image = ImageWith(testing::RandomBytes(count, count), testing::RandomBytes(count % 1024, 3));
        const auto outcome = Read(WriteIntelHex(*image));
        EXPECT_TRUE(outcome.reachedEnd);
        EXPECT_TRUE(outcome.status.empty()) << "count " << count;
        EXPECT_EQ(CodeOf(*outcome.image), CodeOf(*image));
        EXPECT_EQ(ProtectionOf(*outcome.image), ProtectionOf(*image));
    }
}

} // namespace
} // namespace vendrix
