// SPDX-License-Identifier: GPL-3.0-or-later
// A bridge lost mid-command, and the return codes of the block functions, in every command.

#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vendrix {
namespace {

using sim::Protection;

// ---- A bridge that goes away mid-command ----

TEST_F(TargetCommands, BridgeVanishingDuringProgramReportsFailure)
{
    use("CY8C27443");
    auto image = PatternImage(16384);
    for (int n : {20, 40, 200}) {
        target->bridge->setPresent(true);
        ASSERT_NE(target->ch341.CH341OpenDevice(), kCh341NoDevice);
        target->bridge->vanishAfterCalls(n);
        const TargetResult r = program(*image);
        EXPECT_TRUE(r == TargetResult::Failed || r == TargetResult::NoDevice) << "after " << n << " calls";
    }
}

// ---- Return codes of the block functions ----

struct ReturnCodeCase {
    const char* command;
    uint8_t function;
    uint8_t code;
    TargetResult result;
    std::vector<std::string> lines;
};

void PrintTo(const ReturnCodeCase& c, std::ostream* os) { *os << c.command << " code " << int(c.code); }

class BlockReturnCodes : public TargetCommands, public ::testing::WithParamInterface<ReturnCodeCase> {};

// The function runs and takes and releases the line as usual; only the code
// it leaves at SRAM F8 tells that block 3 was not read or written.
TEST_P(BlockReturnCodes, StopTheCommandAtThatBlock)
{
    const ReturnCodeCase& c = GetParam();
    use("CY8C24423");
    const bool secure = std::string(c.command) == "secure";
    part().failSromCall(c.function, c.code, secure ? std::nullopt : std::optional<uint8_t>{3});
    auto image = PatternImage(4096);
    image->SecurityCount = 16;
    std::fill_n(image->SecurityBuffer.begin(), 16, uint8_t{0x55});
    const std::string command = c.command;
    TargetResult result = TargetResult::Done;
    if (command == "read")
        result = read(*image);
    else if (command == "verify")
        result = verify(*image);
    else if (command == "program")
        result = program(*image);
    else
        result = programmer().secure(*image);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(status().statusLines(), c.lines);
    if (command == "read") {
        EXPECT_EQ(programmer().BytesRead, 3 * 64);
        EXPECT_EQ(image->CodeCount, 4096) << "a read that stops keeps the image as it was";
    }
    if (command == "program") {
        EXPECT_TRUE(std::equal(flash().begin(), flash().begin() + 3 * 64, image->CodeBuffer.begin()));
        EXPECT_TRUE(std::all_of(flash().begin() + 3 * 64, flash().end(), [](uint8_t v) { return v == 0; }));
    }
    if (secure) {
        EXPECT_EQ(part().protection(0), Protection::U);
    }
}

const std::vector<std::string> kProtectedLines{"There are protected blocks.", "Process terminated."};
const std::vector<std::string> kFailedLines{"  Process failed. Try again"};
// A read that ends with another code than 00 or 01 says which, once the
// block was asked twice.
std::vector<std::string> ReadFailedLines(int code)
{
    return {"  Process failed. Try again",
            "The part's read of block 3 ended with code 0" + std::to_string(code) + " (asked twice)."};
}

std::vector<std::string> WriteFailedLines(int code)
{
    return {"  Process failed. Try again",
            "The part's write of block 3 ended with code 0" + std::to_string(code) + "."};
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BlockReturnCodes,
    ::testing::Values(ReturnCodeCase{"read", 0x01, 0x01, TargetResult::Protected, kProtectedLines},
                      ReturnCodeCase{"verify", 0x01, 0x01, TargetResult::Protected, kProtectedLines},
                      ReturnCodeCase{"read", 0x01, 0x02, TargetResult::Failed, ReadFailedLines(2)},
                      ReturnCodeCase{"verify", 0x01, 0x03, TargetResult::Failed, ReadFailedLines(3)},
                      ReturnCodeCase{"program", 0x02, 0x01, TargetResult::Failed, WriteFailedLines(1)},
                      ReturnCodeCase{"program", 0x02, 0x03, TargetResult::Failed, WriteFailedLines(3)},
                      ReturnCodeCase{"secure", 0x04, 0x02, TargetResult::Failed, kFailedLines}));

// A part that does not take the line for the read still counts as protected.
TEST_F(TargetCommands, ReadNotStartedIsStillAProtectedBlock)
{
    use("CY8C24423");
    part().refuseSromCall(0x01, 5);
    Image image;
    EXPECT_EQ(read(image), TargetResult::Protected);
    EXPECT_EQ(programmer().BytesRead, 5 * 64);
    EXPECT_EQ(image.CodeCount, 0);
    EXPECT_EQ(status().statusLines(), kProtectedLines);
}

} // namespace
} // namespace vendrix
