// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/status_log.h"
#include "image/buffer_checksum.h"
#include "image/buffer_fill.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <utility>

namespace vendrix {
namespace {

using testing::ImageWith;

// An image whose every byte and count is set, so a fill that skips part of
// the buffer or touches a count shows.
class FilledImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        image->CodeBuffer.fill(0xA5);
        image->SecurityBuffer.fill(0xE4);
        image->CodeCount = 100;
        image->SecurityCount = 8;
    }
    std::unique_ptr<Image> image = std::make_unique<Image>();
    // New for each test, so the first random fill starts at the beginning of the sequence; within
    // one test the state carries over from fill to fill.
    PatternGenerator generator;
    StatusLog status;
};

struct FillCase {
    int tag;
    std::vector<std::pair<int32_t, uint8_t>> bytesAt; // index, expected byte
};

// FilledImage already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FillPatterns : public FilledImage, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillPatterns, RewriteTheWholeBufferRegardlessOfCodeCount)
{
    FillCodeBuffer(*image, GetParam().tag, generator);
    for (const auto& [index, expected] : GetParam().bytesAt)
        EXPECT_EQ(image->CodeBuffer[index], expected) << "index " << index;
    EXPECT_EQ(image->CodeCount, 100);
}

// Indexes 99 and 100 lie on either side of the CodeCount set in SetUp, and kMaxCodeCount is the
// last cell. The 8-bit count keeps the low byte of the index, so 256 gives 0x00 again. In the
// 16-bit pattern, index 65534 starts word 32767 with the value 0xFFFE, and word 32768 wraps to
// 0x0000.
INSTANTIATE_TEST_SUITE_P(
    Image, FillPatterns,
    ::testing::Values(FillCase{kFillZero, {{0, 0x00}, {99, 0x00}, {100, 0x00}, {kMaxCodeCount, 0x00}}},
                      FillCase{kFill30, {{0, 0x30}, {100, 0x30}, {kMaxCodeCount, 0x30}}},
                      FillCase{kFill55, {{0, 0x55}, {100, 0x55}, {kMaxCodeCount, 0x55}}},
                      FillCase{kFillFF, {{0, 0xFF}, {100, 0xFF}, {kMaxCodeCount, 0xFF}}},
                      FillCase{kFillCount8, {{0, 0x00}, {1, 0x01}, {255, 0xFF}, {256, 0x00}, {kMaxCodeCount, 0x07}}},
                      // 16-bit words high byte first, word k = 2k: 00 00, 00 02, ..., 00 FE, 01 00, ...
                      FillCase{kFillCount16,
                               {{0, 0x00},
                                {1, 0x00},
                                {2, 0x00},
                                {3, 0x02},
                                {254, 0x00},
                                {255, 0xFE},
                                {256, 0x01},
                                {257, 0x00},
                                {65534, 0xFF},
                                {65535, 0xFE},
                                {65536, 0x00},
                                {65537, 0x00},
                                {262406, 0x01},
                                {kMaxCodeCount, 0x06}}}));

// Holds only for a generator that has not been drawn from; the eight bytes pin down both its start
// and the way a draw becomes a byte.
TEST_F(FilledImage, RandomFillStartsWithTheKnownSequence)
{
    FillCodeBuffer(*image, kFillRandom, generator);
    const std::vector<uint8_t> first(image->CodeBuffer.begin(), image->CodeBuffer.begin() + 8);
    EXPECT_EQ(first, (std::vector<uint8_t>{0xDA, 0x03, 0x64, 0xC1, 0x0C, 0x48, 0x3D, 0x88}));
}

TEST_F(FilledImage, SecondRandomFillContinuesTheSequence)
{
    FillCodeBuffer(*image, kFillRandom, generator);
    FillCodeBuffer(*image, kFillRandom, generator);

    // A second generator, moved on by one full buffer of draws, stands where the second fill must
    // have begun.
    PatternGenerator fresh;
    for (int32_t i = 0; i < kCodeBufferSize; ++i)
        fresh.next();
    int32_t firstMismatch = -1;
    for (int32_t i = 0; i < kCodeBufferSize && firstMismatch < 0; ++i) {
        // A stored byte is the draw XORed with its index and 0x80, cut to the low 8 bits. The
        // first mismatch ends the loop, which gives one failure instead of one per byte.
        if (image->CodeBuffer[i] != static_cast<uint8_t>(fresh.next() ^ i ^ 0x80))
            firstMismatch = i;
    }
    EXPECT_EQ(firstMismatch, -1) << "draws must follow on, one per byte in index order";
}

TEST_F(FilledImage, TagOutsideTheMenuWritesNoCodeButStillClearsProtection)
{
    // The code bytes must keep the 0xA5 from SetUp while the first protection entry goes from 0xE4
    // to 0.
    for (int tag : {-1, 7}) {
        RunClearCommand(*image, tag, generator, status);
        EXPECT_EQ(image->CodeBuffer[0], 0xA5);
        EXPECT_EQ(image->CodeBuffer[kMaxCodeCount], 0xA5);
        EXPECT_EQ(image->SecurityBuffer[0], 0);
    }
}

struct ClearCase {
    int32_t codeCount;
    int32_t securityCount;
    std::vector<std::string> status;
};

class ClearCommand : public FilledImage, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearCommand, ReportsCountsAndMarksEveryBlockUnprotected)
{
    image->CodeCount = GetParam().codeCount;
    image->SecurityCount = GetParam().securityCount;
    // This text must be gone afterwards, since the command replaces the status instead of adding
    // to it.
    status.setStatus("earlier text");
    RunClearCommand(*image, kFillFF, generator, status);

    EXPECT_EQ(status.statusLines(), GetParam().status);
    EXPECT_EQ(image->CodeCount, GetParam().codeCount);
    EXPECT_EQ(image->SecurityCount, GetParam().securityCount);
    // The count equals the buffer size only when no cell differs from 0, including those past
    // SecurityCount.
    EXPECT_EQ(std::count(image->SecurityBuffer.begin(), image->SecurityBuffer.end(), 0), kSecurityBufferSize);
    EXPECT_EQ(image->CodeBuffer[kMaxCodeCount], 0xFF);
}

// The protection line appears for a count of 8 and stays out for 0 and kSecurityNone.
INSTANTIATE_TEST_SUITE_P(Image, ClearCommand,
                         ::testing::Values(ClearCase{0, 0, {"0 bytes cleared."}},
                                           ClearCase{16384, 0, {"16384 bytes cleared."}},
                                           ClearCase{100, 8, {"100 bytes cleared.", "Protection data cleared."}},
                                           ClearCase{100, kSecurityNone, {"100 bytes cleared."}}));

struct ChecksumCase {
    int tag;
    int32_t codeCount;
    uint16_t expected;
};

class ChecksumAfterFill : public FilledImage, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChecksumAfterFill, SumsOnlyTheCountedBytesAndWrapsAt16Bits)
{
    FillCodeBuffer(*image, GetParam().tag, generator);
    image->CodeCount = GetParam().codeCount;
    EXPECT_EQ(BufferChecksum(*image), GetParam().expected);
}

// 100 * 0xFF = 25500 = 0x639C fits in 16 bits, but 512 * 0xFF = 130560 = 0x1FE00 keeps only
// 0xFE00. A count of 0 sums nothing, although the buffer is full of 0xFF.
INSTANTIATE_TEST_SUITE_P(Image, ChecksumAfterFill,
                         ::testing::Values(ChecksumCase{kFillFF, 0, 0x0000}, ChecksumCase{kFillZero, 100, 0x0000},
                                           ChecksumCase{kFillFF, 100, 0x639C}, ChecksumCase{kFill30, 100, 0x12C0},
                                           ChecksumCase{kFillFF, 512, 0xFE00},
                                           ChecksumCase{kFillFF, kMaxCodeCount, 0x05F9}));

TEST(ShowBufferChecksum, AppendsFourDigitLineUnderTheTextThere)
{
    StatusLog status;
    // Unlike the clear command, this report must leave the earlier line in place.
    status.setStatus("Checksum = 0x1234");
    auto image = ImageWith({0x01, 0x02});
    EXPECT_EQ(ShowBufferChecksum(*image, status), 0x0003);
    EXPECT_EQ(status.statusLines(), (std::vector<std::string>{"Checksum = 0x1234", "Buffer Checksum = 0x0003"}));
}

} // namespace
} // namespace vendrix
