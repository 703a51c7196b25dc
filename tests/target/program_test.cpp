// SPDX-License-Identifier: GPL-3.0-or-later
// Program through the real engine on the simulated bridge and part.

#include "target/wiring_findings.h"
#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <tuple>

namespace vendrix {
namespace {

using sim::BusyTime;
using sim::kNever;
using ::testing::MatchesRegex;
using testing::SimulatedTarget;

// ---- Program ----

struct ProgramCase {
    const char* part;
    int32_t imageBytes;
    // Image size in 64-byte blocks, rounded up: 100 bytes need 2 blocks, 8256 bytes need 129.
    int blocksWritten;
    // MatchesRegex has to match the whole line, so each pattern ends in .* to take in the elapsed
    // time without fixing its value.
    const char* firstLine; // regex
};

class ProgramSizes : public TargetCommands, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramSizes, WritesTheBlocksThatHoldTheImage)
{
    const ProgramCase c = GetParam();
    use(c.part);
    std::fill(flash().begin(), flash().end(), uint8_t{0x77}); // erase must clear what the image leaves
    auto image = PatternImage(c.imageBytes);
    const TargetResult r = program(*image);
    EXPECT_EQ(r, TargetResult::Done);
    EXPECT_EQ(sromCalls(0x02), c.blocksWritten);
    // Whole blocks count here: the 100-byte image gives 2 * 64 = 128, while its status line still
    // says 100.
    EXPECT_EQ(programmer().BytesWritten, c.blocksWritten * 64);
    // Ends the test when the line is absent, since the next check indexes it.
    ASSERT_EQ(status().statusLines().size(), 1u);
    EXPECT_THAT(status().statusLines()[0], MatchesRegex(c.firstLine));
    // The image may end inside a block. For 100 bytes, addresses 0 to 99 must equal the image, and
    // 100 to 127, the rest of block 1, must be 00 like the erased blocks after them. The minimum
    // keeps the comparison within the flash.
    const int32_t written = std::min<int32_t>(c.imageBytes, static_cast<int32_t>(flash().size()));
    EXPECT_TRUE(std::equal(flash().begin(), flash().begin() + written, image->CodeBuffer.begin()));
    for (size_t i = written; i < flash().size(); ++i)
        ASSERT_EQ(flash()[i], 0x00) << "address " << i; // fill bytes and erased blocks
}

// The sizes cover an image ending inside a block, images ending on a block edge, a completely full
// 2 KB part, and 129 blocks, one more than the 128 after which block numbers restart on a banked
// part.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramSizes,
                         ::testing::Values(ProgramCase{"CY8C27443", 100, 2, "100 bytes written    \\(.*"},
                                           ProgramCase{"CY8C27443", 128, 2, "128 bytes written    \\(.*"},
                                           ProgramCase{"CY8C22113", 64, 1, "64 bytes written    \\(.*"},
                                           ProgramCase{"CY8C22113", 2048, 32, "2048 bytes written    \\(.*"},
                                           ProgramCase{"CY8C24794", 8192 + 64, 129, "8256 bytes written    \\(.*"}));

// An image the part cannot hold is refused once the part is known, before
// its erase: the part keeps what it held.
TEST_F(TargetCommands, ProgramOfAnImageTooLargeChangesNothing)
{
    // Sizes are shown in whole KB, rounded up: 3000 bytes is 2.93 KB and appears as 3, so the
    // message never claims a size that would seem to fit.
    for (const auto& [name, bytes, text] :
         {std::tuple{"CY8C22113", 3000, "The image holds 3 KB; the CY8C22113 has 2 KB."},
          std::tuple{"CY8C29466", 65536, "The image holds 64 KB; the CY8C29466 has 32 KB."}}) {
        use(name);
        std::fill(flash().begin(), flash().end(), uint8_t{0x77});
        auto image = PatternImage(bytes);
        EXPECT_EQ(program(*image), TargetResult::Incomplete);
        EXPECT_EQ(status().statusLines(), (std::vector<std::string>{text, "Nothing was erased or written."}));
        // Function 0x05 is the erase and 0x02 the block write. Checking the calls as well as the
        // flash catches a write that happens to leave the same bytes.
        EXPECT_EQ(sromCalls(0x05), 0);
        EXPECT_EQ(sromCalls(0x02), 0);
        EXPECT_TRUE(std::all_of(flash().begin(), flash().end(), [](uint8_t b) { return b == 0x77; }));
    }
}

TEST_F(TargetCommands, ProgramOfAnEmptyImageDoesNothing)
{
    use("CY8C27443");
    Image empty;
    // Taken after the part is set up, so the comparison covers just what program itself sends; not
    // even a call that leaves the flash alone may be added.
    const auto callsBefore = part().sromCalls().size();
    EXPECT_EQ(programmer().program(empty), TargetResult::NothingToDo);
    EXPECT_EQ(part().sromCalls().size(), callsBefore);
    EXPECT_EQ(sromCalls(0x05), 0);
}

TEST_F(TargetCommands, BanksAreSelectedOnlyOnBankedPartsAndBlocksRestartPerBank)
{
    // The first part takes its 256 blocks without banks, the second has 512 blocks in four banks,
    // so both sides of each condition below are exercised.
    for (const char* name : {"CY8C27443", "CY8C29466"}) {
        use(name);
        auto image = PatternImage(part().part().flashSizeKB * 1024);
        ASSERT_EQ(program(*image), TargetResult::Done);
        const int banks = part().part().bankCount;
        // One selection per bank, not one per block; a part with a single bank must get none.
        EXPECT_EQ(spy->setBankStreams, banks > 1 ? banks : 0) << name;
        std::vector<std::pair<int, int>> writes;
        // Calls are kept in the order they were made, so the index in writes is also the block's
        // position in the image.
        for (const auto& c : part().sromCalls())
            if (c.function == 0x02)
                writes.emplace_back(c.bank, c.blockOrTable);
        ASSERT_EQ(writes.size(), static_cast<size_t>(image->CodeCount / 64));
        for (size_t i = 0; i < writes.size(); ++i) {
            // On the banked part, image block 300 must go to bank 300 / 128 = 2 as block 300 % 128
            // = 44. Without banks it keeps the number 300 and bank 0.
            EXPECT_EQ(writes[i].first, banks > 1 ? static_cast<int>(i / 128) : 0);
            EXPECT_EQ(writes[i].second, static_cast<int>(banks > 1 ? i % 128 : i));
        }
    }
}

class ProgramCompletion : public TargetCommands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(ProgramCompletion, BlockWriteMustFinishByThe501stRead)
{
    use("CY8C27443");
    part().setBusyTime(0x02, BusyTime{GetParam().busyUs});
    auto image = PatternImage(128);
    EXPECT_EQ(program(*image), GetParam().result);
    if (GetParam().result == TargetResult::Failed) {
        // The image has two blocks, but the busy time applies from the first write, so block 0 is
        // the one named.
        EXPECT_EQ(status().statusText(), "  Process failed. Try again\nThe part did not finish writing block 0.");
    }
}

// The pair 501'022 and 501'023 us pins the limit to one microsecond; a change in how often or how
// long the engine polls will move it and fail one of the two.
INSTANTIATE_TEST_SUITE_P(Reads, ProgramCompletion,
                         ::testing::Values(BusyCase{60.0, TargetResult::Done}, BusyCase{40'000.0, TargetResult::Done},
                                           BusyCase{200'000.0, TargetResult::Done},
                                           BusyCase{501'022.0, TargetResult::Done},
                                           BusyCase{501'023.0, TargetResult::Failed},
                                           BusyCase{kNever, TargetResult::Failed}));

// The seconds shown are the time the simulated board took, not the host's
// time to simulate it: two block writes of 200 ms each take over 0.4 s on
// the board and a few milliseconds on the host.
TEST_F(TargetCommands, ElapsedSecondsAreTheBoardsTime)
{
    use("CY8C27443");
    part().setBusyTime(0x02, BusyTime{200'000.0});
    auto image = PatternImage(128);
    const double startUs = part().nowUs();
    ASSERT_EQ(program(*image), TargetResult::Done);
    const double boardSeconds = (part().nowUs() - startUs) / 1e6;
    std::smatch shown;
    // The match results point into this string, so it must be a named copy that outlives them.
    const std::string text = status().statusText();
    ASSERT_TRUE(std::regex_search(text, shown, std::regex(R"(\((\d+\.\d) s\.\))"))) << text;
    const double seconds = std::stod(shown[1]);
    EXPECT_GE(seconds, 0.4);
    // The text has one decimal place, so rounding can add up to 0.05 s: 0.46 s on the board may be
    // shown as 0.5.
    EXPECT_LE(seconds, boardSeconds + 0.05);
}

TEST_F(TargetCommands, ProgramFailsWhenTheWriteIsNotStarted)
{
    use("CY8C27443");
    // A refused call ends in the same message as a write that runs too long; the user sees no
    // difference between them.
    part().refuseSromCall(0x02);
    auto image = PatternImage(64);
    EXPECT_EQ(program(*image), TargetResult::Failed);
    EXPECT_EQ(status().statusText(), "  Process failed. Try again\nThe part did not finish writing block 0.");
}

TEST_F(TargetCommands, ProgramWithoutAPartReportsIt)
{
    // Replaces the fixture's target before the command runs, so program meets a bridge with no
    // part answering.
    target = std::make_unique<SimulatedTarget>("");
    auto image = PatternImage(64);
    EXPECT_EQ(program(*image), TargetResult::NoDevice);
    EXPECT_EQ(status().deviceName(), "  Device not found ");
    // The second line is looked up, not spelled out, so rewording the finding does not break this
    // test.
    EXPECT_EQ(status().statusText(), std::string("Check the target again\n") + FindingText(Finding::NoAnswerOnSdata));
}

} // namespace
} // namespace vendrix
