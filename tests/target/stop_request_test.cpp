// SPDX-License-Identifier: GPL-3.0-or-later
// Stop requests between blocks of read, verify and program.

#include "target/block_read.h"
#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace vendrix {
namespace {

// ---- Stop requests ----

struct StopCase {
    const char* command;
    // Block transfers before the stop (-1: stop requested before the command
    // starts): a program sends one a block, a read or verify one a block's
    // fetch, and looks at the stop every kBlocksPerReadTransfer blocks.
    int blocksBeforeStop;
    std::vector<std::string> lines;
};

class StopRequests : public TargetCommands, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRequests, StopFallsBetweenBlocksAndReportsHowFarItGot)
{
    const StopCase c = GetParam();
    use("CY8C27443"); // 256 blocks
    auto image = PatternImage(16384);
    ASSERT_EQ(program(*image), TargetResult::Done);
    if (c.blocksBeforeStop < 0)
        programmer().StopRequest.store(1);
    else
        stopAfterBlocks(c.blocksBeforeStop);

    auto target = std::make_unique<Image>();
    const std::string command = c.command;
    TargetResult r;
    if (command == "read")
        r = read(*target);
    else if (command == "verify")
        r = verify(*image);
    else
        r = program(*image);
    EXPECT_EQ(r, TargetResult::Stopped);
    EXPECT_EQ(status().statusLines(), c.lines);
    EXPECT_EQ(status().progress(), 0);
    if (command == "read") {
        const int blocks = std::max(c.blocksBeforeStop, 0);
        EXPECT_EQ(programmer().BytesRead, blocks * 64);
        EXPECT_EQ(target->CodeCount, 0) << "a stopped read keeps the image as it was";
        EXPECT_EQ(status().listingLines().size(), static_cast<size_t>(blocks * 8));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopRequests,
    ::testing::Values(StopCase{"read", -1, {"Process terminated.", "0 bytes read."}},
                      StopCase{"read", 6 * kBlocksPerReadTransfer, {"Process terminated.", "6144 bytes read."}},
                      StopCase{"read", 15 * kBlocksPerReadTransfer, {"Process terminated.", "15360 bytes read."}},
                      StopCase{"verify", -1, {"Process terminated."}},
                      StopCase{"verify", 8 * kBlocksPerReadTransfer, {"Process terminated."}},
                      StopCase{"verify", 15 * kBlocksPerReadTransfer, {"Process terminated."}},
                      StopCase{"program", -1, {"Process terminated.", "Nothing was erased or written."}},
                      StopCase{"program", 10, {"Process terminated.", "640 bytes written."}},
                      StopCase{"program", 255, {"Process terminated.", "16320 bytes written."}}));

// A stop that comes before a command changes the part leaves the part as it
// was: no erase, no block written, no protection set.
struct StopFirstCase {
    const char* command;
    uint8_t firstSromFunction; // the call the command would start with
};

class StopBeforeAnyChange : public TargetCommands, public ::testing::WithParamInterface<StopFirstCase> {};

TEST_P(StopBeforeAnyChange, LeavesThePartAsItWas)
{
    const StopFirstCase c = GetParam();
    use("CY8C21434");
    auto image = PatternImage(8192);
    ASSERT_EQ(program(*image), TargetResult::Done);
    image->SecurityCount = 32;
    std::fill(image->SecurityBuffer.begin(), image->SecurityBuffer.end(), uint8_t{0xFF});
    const std::vector<uint8_t> before = flash();
    part().clearSromCalls();
    programmer().StopRequest.store(1);

    const std::string command = c.command;
    const TargetResult r = command == "program" ? program(*image)
                           : command == "erase" ? programmer().erase()
                                                : programmer().secure(*image);

    EXPECT_EQ(r, TargetResult::Stopped);
    EXPECT_EQ(status().statusLines(),
              (std::vector<std::string>{"Process terminated.", "Nothing was erased or written."}));
    EXPECT_EQ(sromCalls(c.firstSromFunction), 0);
    EXPECT_EQ(flash(), before);
    EXPECT_EQ(part().protection(0), sim::Protection::U);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopBeforeAnyChange,
                         ::testing::Values(StopFirstCase{"program", 0x05}, StopFirstCase{"erase", 0x05},
                                           StopFirstCase{"secure", 0x04}),
                         [](const auto& info) { return std::string(info.param.command); });

} // namespace
} // namespace vendrix
