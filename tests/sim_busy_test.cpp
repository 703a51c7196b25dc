// How long the simulated part holds SDATA high after an SROM call, counted in
// clocks and pin reads, and what it does with clocks meanwhile.

#include "sim_bench.h"

namespace vendrix::sim::simtest {
namespace {

constexpr uint8_t kReadBlock = 0x01;
constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kChecksum = 0x07;

// Line low in the call's first two clocks, high from the third until the
// function's clocks have passed.
TEST(SimBusy, LineHighFromTheThirdClockUntilTheClocksHavePassed)
{
    for (int clocks : {3, 30, 200}) {
        SimBench b;
        b.target().setBusyTime(kChecksum, {clocks, kNever});
        b.enter();
        const std::string window = b.callSrom(kChecksum, {}, 250);
        EXPECT_EQ(window, "00" + Ones(clocks - 2) + Zeros(250 - clocks)) << clocks;
    }
}

// Done within two clocks: the line is never taken, though the function ran.
TEST(SimBusy, FunctionFasterThanTheTurnaroundNeverTakesTheLine)
{
    SimBench b;
    b.target().flash()[0] = 0x42;
    b.target().setBusyTime(kChecksum, {2, kNever});
    b.enter();
    EXPECT_EQ(b.callSrom(kChecksum, {.blockOrTable = 1}), Zeros(10));
    EXPECT_TRUE(b.target().sromCalls().back().ran);
    EXPECT_EQ(b.readMem(0xF8), 0x42);
}

TEST(SimBusy, ClocksCountAcrossBridgeCallsAndReadsDoNotStopThem)
{
    SimBench b;
    b.target().setBusyTime(kChecksum, {12, kNever});
    b.enter();
    EXPECT_EQ(b.callSrom(kChecksum), "00" + Ones(8));
    EXPECT_EQ(b.readsWhileHigh(3), 3);
    EXPECT_EQ(b.clock(Zeros(5)), "11000");
}

struct ReadsCase {
    BusyTime time;
    int highReads;   // of at most 502
};

void PrintTo(const ReadsCase& c, std::ostream* os) { *os << "reads " << c.time.reads; }

class SimBusyReads : public ::testing::TestWithParam<ReadsCase> {};

// A long function outlasts the 10-clock window and ends at the reads-th pin read.
TEST_P(SimBusyReads, LineFallsAtTheGivenRead)
{
    SimBench b;
    b.target().setBusyTime(kWriteBlock, GetParam().time);
    b.enter();
    EXPECT_EQ(b.callSrom(kWriteBlock), "00" + Ones(8));
    EXPECT_EQ(b.readsWhileHigh(502), GetParam().highReads);
    EXPECT_EQ(b.target().sromFunctionRunning(), GetParam().highReads == 502);
}

INSTANTIATE_TEST_SUITE_P(SimReadCounts, SimBusyReads,
                         ::testing::Values(ReadsCase{{kNever, 1}, 0}, ReadsCase{{kNever, 3}, 2},
                                           ReadsCase{{kNever, 500}, 499}, ReadsCase{{kNever, 501}, 500},
                                           ReadsCase{{kNever, 502}, 501}, ReadsCase{{kNever, kNever}, 502},
                                           ReadsCase{{20, 5}, 4}));

// With only one clock behind the call (to leave D5 low), the part has taken
// the line by the time the host reads the pin.
TEST(SimBusy, PinReadRightAfterTheCallSeesTheLineTaken)
{
    SimBench b;
    b.target().setBusyTime(kWriteBlock, {kNever, 3});
    b.enter();
    EXPECT_EQ(b.clock(SromCall(kWriteBlock) + "0").back(), '0');
    EXPECT_EQ(b.readsWhileHigh(10), 2);
}

TEST(SimBusy, VectorsSentWhileBusyAreLost)
{
    SimBench b;
    b.target().setBusyTime(kWriteBlock, {kNever, 3});
    b.enter();
    b.callSrom(kWriteBlock);
    EXPECT_EQ(b.clock(WriteMem(0x10, 0x77) + "0"), Ones(23));
    EXPECT_EQ(b.readsWhileHigh(10), 2);
    EXPECT_EQ(b.readMem(0x10), 0x00);
    b.clock(WriteMem(0x10, 0x77));
    EXPECT_EQ(b.readMem(0x10), 0x77);
}

struct ToolWindowCase {
    const char* name;
    uint8_t function;
    uint8_t blockOrTable;
    int window;        // zero clocks behind the call
    int takenAt;       // window index that must read high
    bool endsInWindow; // last window sample must read low
    int pollReads;     // else: pin reads the host makes...
    int allowedHigh;   // ...of which at most this many may read high
};

void PrintTo(const ToolWindowCase& c, std::ostream* os) { *os << c.name; }

class SimDefaultBusyTimes : public ::testing::TestWithParam<ToolWindowCase> {};

// A healthy part's busy times fit the windows that the programmer allows.
TEST_P(SimDefaultBusyTimes, FitTheProgrammersWindows)
{
    const ToolWindowCase& c = GetParam();
    SimBench b("CY8C29466");
    b.enter();
    const std::string window = b.callSrom(c.function, {.blockOrTable = c.blockOrTable}, c.window);
    EXPECT_EQ(window[static_cast<size_t>(c.takenAt)], '1');
    if (c.endsInWindow) {
        EXPECT_EQ(window.back(), '0');
    } else if (window.back() == '1') {
        EXPECT_LE(b.readsWhileHigh(c.pollReads), c.allowedHigh);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SimFunctions, SimDefaultBusyTimes,
    ::testing::Values(ToolWindowCase{"Calibrate", 0x09, 0, 368, 2, true, 0, 0},
                      ToolWindowCase{"TableReadAtEntry", 0x06, 1, 40, 2, true, 0, 0},
                      ToolWindowCase{"TableReadForTheId", 0x06, 0, 20, 2, true, 0, 0},
                      ToolWindowCase{"ReadBlock", kReadBlock, 0, 60, 3, false, 11, 10},
                      ToolWindowCase{"WriteBlock", kWriteBlock, 0, 10, 2, false, 502, 500},
                      ToolWindowCase{"Protect", 0x04, 0, 10, 2, false, 502, 500},
                      ToolWindowCase{"EraseAll", 0x05, 0, 10, 2, false, 502, 500},
                      ToolWindowCase{"Checksum", kChecksum, 0x80, 10, 2, false, 502, 500}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix::sim::simtest
