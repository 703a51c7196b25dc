// SPDX-License-Identifier: GPL-3.0-or-later
// Faults injected into the simulated part: refused SROM calls, and undoing
// every injected fault.

#include "sim_bench.h"

#include <optional>

namespace vendrix::sim::simtest {
namespace {

// Injects faults into the simulated part and checks that SROM calls react to them. Each test
// builds its own SimBench, sets faults through target(), enters programming mode and then issues
// calls with sromRuns. A refused call makes sromRuns return false, while a failed one returns true
// and shows only in the return code at SRAM F8. The faults stay in force until clearFaults.
constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kTableRead = 0x06;
constexpr uint8_t kChecksum = 0x07;

struct RefusalCase {
    const char* name;
    uint8_t refusedFunction;
    // With nullopt the refusal covers the function whatever block is called: block 6 is refused in
    // EveryBlock, but runs in OtherBlock, where only block 5 is named.
    std::optional<uint8_t> refusedBlockOrTable;
    uint8_t calledFunction;
    uint8_t calledBlockOrTable;
    // Expected only while the refusal is set; after clearFaults the same call must run in all
    // cases.
    bool runs;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SimRefusedCall : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SimRefusedCall, DoesNotRunOrTakeTheLineUntilFaultsAreCleared)
{
    const RefusalCase& c = GetParam();
    SimBench b;
    b.target().refuseSromCall(c.refusedFunction, c.refusedBlockOrTable);
    b.enter();
    b.writeMem(0x80, Pattern(64, 0x31));

    EXPECT_EQ(b.sromRuns(c.calledFunction, {.blockOrTable = c.calledBlockOrTable}), c.runs);
    // A refused call is still logged, with ran false, so back() is the call just made.
    EXPECT_EQ(b.target().sromCalls().back().ran, c.runs);
    EXPECT_EQ(b.target().sromCalls().back().blockOrTable, c.calledBlockOrTable);

    b.target().clearFaults();
    EXPECT_TRUE(b.sromRuns(c.calledFunction, {.blockOrTable = c.calledBlockOrTable}));
}

INSTANTIATE_TEST_SUITE_P(SimFaults, SimRefusedCall,
                         ::testing::Values(RefusalCase{"ThatBlock", kWriteBlock, 5, kWriteBlock, 5, false},
                                           RefusalCase{"OtherBlock", kWriteBlock, 5, kWriteBlock, 6, true},
                                           RefusalCase{"EveryBlock", kWriteBlock, std::nullopt, kWriteBlock, 6, false},
                                           RefusalCase{"OtherFunction", kWriteBlock, std::nullopt, kChecksum, 6, true},
                                           RefusalCase{"TheIdTable", kTableRead, 0, kTableRead, 0, false},
                                           RefusalCase{"NotTheEntryTable", kTableRead, 0, kTableRead, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimFaults, RefusedWriteLeavesFlashAlone)
{
    SimBench b;
    b.target().refuseSromCall(kWriteBlock, 2);
    b.enter();
    b.writeMem(0x80, Pattern(64, 0x31));
    EXPECT_FALSE(b.sromRuns(kWriteBlock, {.blockOrTable = 2}));
    // Flash starts as 00 and the buffer as a pattern beginning with 31, so a stored block would
    // show.
    EXPECT_TRUE(std::all_of(b.target().flash().begin(), b.target().flash().end(), [](uint8_t v) { return v == 0; }));
}

TEST(SimFaults, ClearFaultsRestoresIdAndBusyTimes)
{
    SimBench b;
    b.target().setSiliconIdOverride(0x01, 0x02);
    b.target().setBusyTime(kChecksum, {kNever});
    b.target().failSromCall(kChecksum, 0x03);
    b.target().clearFaults();
    b.enter();
    ASSERT_TRUE(b.sromRuns(kChecksum));
    ASSERT_TRUE(b.sromRuns(kTableRead, {.blockOrTable = 0}));
    // 00 0B is the default part's own ID; a leftover override would read 01 02.
    EXPECT_EQ(b.readMem(0xF8), 0x00);
    EXPECT_EQ(b.readMem(0xF9), 0x0B);
}

// A failing call runs and takes the line as usual, but changes nothing and
// leaves its return code where the block functions leave theirs.
TEST(SimFaults, FailedCallLeavesItsReturnCodeAndChangesNothing)
{
    SimBench b;
    b.target().failSromCall(kWriteBlock, 0x03, 4);
    b.enter();
    b.writeMem(0x80, Pattern(64, 0x31));
    ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = 4}));
    EXPECT_EQ(b.readMem(0xF8), 0x03);
    EXPECT_TRUE(std::all_of(b.target().flash().begin(), b.target().flash().end(), [](uint8_t v) { return v == 0; }));
    // The fault names block 4 only, so block 5 takes the same buffer, and its return code 00
    // replaces the 03.
    ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = 5}));
    EXPECT_EQ(b.readMem(0xF8), 0x00);
    EXPECT_EQ(b.target().flash()[5 * 64], 0x31);
}

} // namespace
} // namespace vendrix::sim::simtest
