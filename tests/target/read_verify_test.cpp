// SPDX-License-Identifier: GPL-3.0-or-later
// Read and verify through the real engine on the simulated bridge and part.

#include "image/hex_text.h"
#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vendrix {
namespace {

using sim::BusyTime;
using sim::Protection;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// ---- Read and verify ----

struct VerifyCase {
    const char* name;
    int32_t imageBytes;
    std::vector<int32_t> changedBytes; // addresses whose image byte differs from the flash
    int blocksRead;
    std::vector<std::string> lines; // regexes
};

class VerifyCases : public TargetCommands, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyCases, ComparesOnlyTheImageAndReportsLength)
{
    const VerifyCase c = GetParam();
    use("CY8C22113"); // 2 KiB, 32 blocks
    auto flashImage = PatternImage(2048);
    std::copy_n(flashImage->CodeBuffer.begin(), 2048, flash().begin());
    auto image = PatternImage(c.imageBytes);
    for (int32_t a : c.changedBytes)
        image->CodeBuffer[a] ^= 0x01; // one bit: still one mismatching byte
    part().clearSromCalls();
    verify(*image);
    EXPECT_EQ(sromCalls(0x01), c.blocksRead);
    ASSERT_EQ(status().statusLines().size(), c.lines.size()) << status().statusText();
    for (size_t i = 0; i < c.lines.size(); ++i)
        EXPECT_THAT(status().statusLines()[i], MatchesRegex(c.lines[i]));
    if (!c.changedBytes.empty()) { // the image's byte first, then the part's
        const int32_t a = c.changedBytes.front();
        EXPECT_THAT(status().statusLines().back(), ::testing::EndsWith(": image " + HexText(image->CodeBuffer[a], 2) +
                                                                       ", part " + HexText(flash()[a], 2) + "."));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyCases,
    ::testing::Values(
        VerifyCase{"Equal", 2048, {}, 32, {"Data are equal    \\([0-9.]+ s\\.\\)"}},
        VerifyCase{"Mismatches",
                   2048,
                   {0, 1, 2047},
                   32,
                   {"3 mismatches found    \\([0-9.]+ s\\.\\)",
                    "First difference at 0000: image [0-9A-F]{2}, part [0-9A-F]{2}\\."}},
        VerifyCase{"ShortImage", 100, {}, 2, {"Data have different length.", "Data are equal    \\(.*"}},
        VerifyCase{"ShortImageOnABlockEdge", 128, {}, 3, {"Data have different length.", "Data are equal    \\(.*"}},
        VerifyCase{"LongImage",
                   3000,
                   {5},
                   32,
                   {"Data have different length.", "1 mismatches found    \\(.*", "First difference at 0005: .*"}},
        VerifyCase{"EmptyImage", 0, {}, 1, {"Data have different length.", "Data are equal    \\(.*"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TargetCommands, VerifyShowsTheRunningMismatchCount)
{
    use("CY8C22113");
    auto image = PatternImage(2048);
    std::copy_n(image->CodeBuffer.begin(), 2048, flash().begin());
    image->CodeBuffer[70] ^= 0xFF;
    struct Watch : StatusLog {
        std::vector<std::string> texts;
        void setStatus(const std::string& t) override
        {
            texts.push_back(t);
            StatusLog::setStatus(t);
        }
    };
    Watch watch;
    Programmer p(target->ch341, watch);
    p.engine().ParkTarget();
    p.VerifyMode = 1;
    EXPECT_EQ(p.readOrVerify(*image), TargetResult::Mismatches);
    // Block 0 is equal; from block 1 on the running total shows after each block.
    const auto running = std::count(watch.texts.begin(), watch.texts.end(), "Verifing data... (1 mismatches)");
    EXPECT_EQ(running, 31);
}

TEST_F(TargetCommands, ReadOfAProtectedFirstBlockLeavesTheImageAsItWas)
{
    use("CY8C24423");
    part().setProtection(0, Protection::R);
    auto image = PatternImage(4096);
    image->SecurityCount = 5;
    const auto before = std::make_unique<Image>(*image);
    EXPECT_EQ(read(*image), TargetResult::Protected);
    EXPECT_EQ(image->CodeCount, 4096);
    EXPECT_EQ(image->SecurityCount, 5);
    EXPECT_TRUE(image->CodeBuffer == before->CodeBuffer);
    EXPECT_TRUE(status().listingLines().empty());
    EXPECT_THAT(status().statusLines(), ElementsAre("There are protected blocks.", "Process terminated."));
}

TEST_F(TargetCommands, ReadStopsAtAProtectedBlockAfterReadingTheOnesBefore)
{
    use("CY8C24423");
    part().setProtection(10, Protection::W);
    part().setProtection(11, Protection::F); // factory mode stays readable
    Image image;
    EXPECT_EQ(read(image), TargetResult::Protected);
    EXPECT_EQ(programmer().BytesRead, 640);
    EXPECT_EQ(image.CodeCount, 0) << "a read that stops keeps nothing";
}

TEST_F(TargetCommands, ReadListsEachBlockInTheChosenFormat)
{
    use("CY8C22113");
    for (int i = 0; i < 16; ++i)
        flash()[i] = static_cast<uint8_t>("AB\x01~\x7F\x80 z01234567"[i]);
    programmer().settings.listingHex = false;
    Image image;
    ASSERT_EQ(read(image), TargetResult::Done);
    EXPECT_EQ(status().listingLines()[0], "0000: AB.~\x7F. z");
    EXPECT_EQ(status().listingLines()[1], "0008: 01234567");
    programmer().settings.listingHex = true;
    ASSERT_EQ(read(image), TargetResult::Done);
    EXPECT_EQ(status().listingLines()[0], "0000: 41 42 01 7E 7F 80 20 7A ");
    EXPECT_EQ(status().listingLines().back(), "07F8: 00 00 00 00 00 00 00 00 ");
}

TEST_F(TargetCommands, ReadProgressMovesEveryEighthBlock)
{
    use("CY8C22113"); // 32 blocks
    Image image;
    ASSERT_EQ(read(image), TargetResult::Done);
    EXPECT_EQ(status().progressHistory(), (std::vector<int>{0, 25, 50, 75, 0, 0}));
}

class ReadCompletion : public TargetCommands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(ReadCompletion, BlockReadMayRunTwoHundredMillisecondsPastItsWindow)
{
    use("CY8C22113");
    part().setBusyTime(0x01, BusyTime{GetParam().busyUs});
    Image image;
    EXPECT_EQ(read(image), GetParam().result);
    if (GetParam().result == TargetResult::Failed) {
        EXPECT_EQ(status().statusText(), "  Process failed. Try again\nThe part's read of block 0 did not end.");
    }
}

// The 480-clock window, sent at the SPI stream's rate, ends 330 us after the
// call; a longer read is seen busy at its end and waited for, however long
// the documents let it run (100 ms, 200 ms in some editions): the wait gives
// up at the first read that finds the line high more than 200 ms after it
// began, the 201st, 201 ms later.
INSTANTIATE_TEST_SUITE_P(Reads, ReadCompletion,
                         ::testing::Values(BusyCase{200.0, TargetResult::Done}, BusyCase{400.0, TargetResult::Done},
                                           BusyCase{100'000.0, TargetResult::Done},
                                           BusyCase{201'330.0, TargetResult::Done},
                                           BusyCase{201'331.0, TargetResult::Failed}));

} // namespace
} // namespace vendrix
