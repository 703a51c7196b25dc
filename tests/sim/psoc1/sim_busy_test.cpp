// SPDX-License-Identifier: GPL-3.0-or-later
// How long the simulated part holds SDATA high after an SROM call, in time:
// the line is taken a few microseconds after the call and released when the
// function's busy time has passed, and the part needs 40 zero clocks before it
// hears the next vector. The board model places clocks 5 us apart and pin reads
// a USB round trip (1 ms) apart.

#include "sim_bench.h"

#include "sim/psoc1/busy_time.h"

namespace vendrix::sim::simtest {
namespace {

constexpr uint8_t kReadBlock = 0x01;
constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kTableRead = 0x06;
constexpr uint8_t kChecksum = 0x07;

struct LineCase {
    double busyUs;
    BusyEnd takeEnd;    // where the line is taken: 2 us or 10 us after the call
    const char* window; // 20 window samples, clock i at (i + 1) x 6 us
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.busyUs << " us"; }

class SimBusyLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SimBusyLine, HighFromTakingTheLineUntilTheBusyTimeHasPassed)
{
    const LineCase& c = GetParam();
    SimBench b;
    b.enter();
    b.target().setBusyEnd(c.takeEnd);
    b.target().setBusyTime(kChecksum, {c.busyUs});
    EXPECT_EQ(b.callSrom(kChecksum, {}, 20), c.window);
    b.settle();
}

INSTANTIATE_TEST_SUITE_P(SimBusyTimes, SimBusyLine,
                         ::testing::Values(LineCase{50.0, BusyEnd::Shortest, "11111111000000000000"},
                                           LineCase{50.0, BusyEnd::Longest, "01111111000000000000"},
                                           LineCase{13.0, BusyEnd::Longest, "01000000000000000000"},
                                           LineCase{3.0, BusyEnd::Shortest, "00000000000000000000"},
                                           LineCase{1000.0, BusyEnd::Longest, "01111111111111111111"}));

// Done before the first window clock: the line is never seen taken, though
// the function ran.
TEST(SimBusy, FunctionFasterThanAClockRunsUnseen)
{
    SimBench b;
    b.target().flash()[0] = 0x42;
    b.enter();
    b.target().setBusyTime(kChecksum, {3.0});
    EXPECT_EQ(b.callSrom(kChecksum, {.blockOrTable = 1}, 50), Zeros(50));
    EXPECT_TRUE(b.target().sromCalls().back().ran);
    EXPECT_EQ(b.readMem(0xF8), 0x42);
}

struct ReadsCase {
    double busyUs;
    int highReads; // of at most 502
};

void PrintTo(const ReadsCase& c, std::ostream* os) { *os << c.busyUs << " us"; }

class SimBusyReads : public ::testing::TestWithParam<ReadsCase> {};

// A long function outlasts the 10-clock window (50 us); the pin reads that
// follow come 1 ms apart, the first 1.05 ms after the call.
TEST_P(SimBusyReads, LineFallsOnceItsTimeHasPassed)
{
    SimBench b;
    b.enter();
    b.target().setBusyTime(kWriteBlock, {GetParam().busyUs});
    EXPECT_EQ(b.callSrom(kWriteBlock)[2], '1');
    EXPECT_EQ(b.readsWhileHigh(502), GetParam().highReads);
    EXPECT_EQ(b.target().sromFunctionRunning(), GetParam().highReads == 502);
    if (GetParam().highReads < 502) {
        b.settle();
    }
}

INSTANTIATE_TEST_SUITE_P(SimBusyTimes, SimBusyReads,
                         ::testing::Values(ReadsCase{500.0, 0}, ReadsCase{1100.0, 1}, ReadsCase{5000.0, 4},
                                           ReadsCase{40'000.0, 39}, ReadsCase{kNever, 502}));

// One clock behind the call (to leave D5 low) is enough: by the pin read a
// round trip later, the part has the line.
TEST(SimBusy, PinReadRightAfterTheCallSeesTheLineTaken)
{
    SimBench b;
    b.enter();
    b.target().setBusyEnd(BusyEnd::Longest);
    b.target().setBusyTime(kWriteBlock, {2500.0});
    EXPECT_EQ(b.clock(SromCall(kWriteBlock, {.clock = 0x15}) + "0").back(), '0');
    EXPECT_EQ(b.finishCall(10), 2); // reads at 1 and 2 ms high, at 3 ms low
}

TEST(SimBusy, VectorsSentWhileBusyAreLost)
{
    SimBench b;
    b.enter();
    b.target().setBusyTime(kWriteBlock, {1500.0});
    b.callSrom(kWriteBlock);
    EXPECT_EQ(b.clock(WriteMem(0x10, 0x77) + "0"), Ones(23));
    EXPECT_EQ(b.finishCall(10), 0); // the stream's own call took 1 ms: done by the next read
    EXPECT_EQ(b.readMem(0x10), 0x00);
    b.clock(WriteMem(0x10, 0x77));
    EXPECT_EQ(b.readMem(0x10), 0x77);
    // Every 1 bit of the vector came before the call ended.
    EXPECT_EQ(b.target().bitsWhileBusy(), 11);
    b.target().forgetWireViolations();
}

struct SettleCase {
    int zeros; // zero clocks between the end of the function and the vector
    bool heard;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.zeros << " zeros"; }

class SimZeroClocksAfterBusy : public ::testing::TestWithParam<SettleCase> {};

// After the line falls the part hears nothing until 40 zero clocks have
// passed; the vector that comes sooner is not seen.
TEST_P(SimZeroClocksAfterBusy, VectorNeedsFortyZeroClocksAfterTheFunction)
{
    SimBench b;
    b.enter();
    b.target().setBusyTime(kWriteBlock, {2000.0});
    b.callSrom(kWriteBlock);
    ASSERT_EQ(b.readsWhileHigh(10), 1);
    b.clock(Zeros(GetParam().zeros) + WriteMem(0x10, 0x5A));
    if (!GetParam().heard) {
        EXPECT_GT(b.target().bitsLostAfterBusy(), 0);
        b.target().forgetBitsLostAfterBusy();
        b.settle();
    }
    EXPECT_EQ(b.readMem(0x10), GetParam().heard ? 0x5A : 0x00);
}

INSTANTIATE_TEST_SUITE_P(SimSettle, SimZeroClocksAfterBusy,
                         ::testing::Values(SettleCase{0, false}, SettleCase{39, false}, SettleCase{40, true},
                                           SettleCase{100, true}));

// A 1 bit among the zero clocks starts the count again.
TEST(SimBusy, ZeroClocksMustFollowEachOther)
{
    SimBench b;
    b.enter();
    b.target().setBusyTime(kChecksum, {20.0});
    b.callSrom(kChecksum, {}, 10);
    b.clock(Zeros(30) + "1" + Zeros(30) + WriteMem(0x10, 0x5A));
    EXPECT_GT(b.target().bitsLostAfterBusy(), 0);
    b.target().forgetBitsLostAfterBusy();
    b.settle();
    EXPECT_EQ(b.readMem(0x10), 0x00);
}

// Each call takes a time from its function's range; the busy end pins either
// end, the seed places the others.
TEST(SimBusy, BusyTimesComeFromTheFunctionsRange)
{
    for (uint8_t function : {kReadBlock, kWriteBlock, kTableRead, kChecksum}) {
        const BusyRange range = DocumentedBusyRange(function);
        SimBench b;
        b.enter();
        for (BusyEnd end : {BusyEnd::Shortest, BusyEnd::Longest}) {
            b.target().setBusyEnd(end);
            ASSERT_TRUE(b.sromRuns(function));
            EXPECT_EQ(b.target().sromCalls().back().busyUs,
                      end == BusyEnd::Shortest ? range.shortestUs : range.longestUs);
        }
        b.target().setBusyEnd(BusyEnd::Anywhere);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(b.sromRuns(function));
            EXPECT_GE(b.target().sromCalls().back().busyUs, range.shortestUs);
            EXPECT_LE(b.target().sromCalls().back().busyUs, range.longestUs);
        }
    }
}

TEST(SimBusy, TheSeedFixesTheSequence)
{
    auto times = [](uint32_t seed) {
        SimBench b;
        b.target().seedBusyTimes(seed);
        b.enter();
        std::vector<double> us;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(b.sromRuns(kChecksum));
            us.push_back(b.target().sromCalls().back().busyUs);
        }
        return us;
    };
    EXPECT_EQ(times(7), times(7));
    EXPECT_NE(times(7), times(8));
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

class SimDefaultBusyTimes : public ::testing::TestWithParam<std::tuple<ToolWindowCase, BusyEnd>> {};

// At both ends of every range, the part's times fit the windows the
// programmer allows at the board's pace.
TEST_P(SimDefaultBusyTimes, FitTheProgrammersWindows)
{
    const auto& [c, end] = GetParam();
    SimBench b("CY8C29466");
    b.enter();
    b.target().setBusyEnd(end);
    const std::string window = b.callSrom(c.function, {.blockOrTable = c.blockOrTable}, c.window);
    EXPECT_EQ(window[static_cast<size_t>(c.takenAt)], '1');
    if (c.endsInWindow) {
        EXPECT_EQ(window.back(), '0');
    } else if (window.back() == '1') {
        EXPECT_LE(b.readsWhileHigh(c.pollReads), c.allowedHigh);
    }
    b.settle();
}

INSTANTIATE_TEST_SUITE_P(
    SimFunctions, SimDefaultBusyTimes,
    ::testing::Combine(::testing::Values(ToolWindowCase{"Calibrate", 0x09, 0, 368, 2, true, 0, 0},
                                         ToolWindowCase{"TableReadAtEntry", kTableRead, 1, 40, 2, true, 0, 0},
                                         ToolWindowCase{"TableReadForTheId", kTableRead, 0, 20, 2, true, 0, 0},
                                         ToolWindowCase{"ReadBlock", kReadBlock, 0, 60, 3, false, 11, 10},
                                         ToolWindowCase{"WriteBlock", kWriteBlock, 0, 10, 2, false, 502, 500},
                                         ToolWindowCase{"Protect", 0x04, 0, 10, 2, false, 502, 500},
                                         ToolWindowCase{"EraseAll", 0x05, 0, 10, 2, false, 502, 500},
                                         ToolWindowCase{"Checksum", kChecksum, 0x80, 10, 2, false, 502, 500}),
                       ::testing::Values(BusyEnd::Shortest, BusyEnd::Longest)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == BusyEnd::Shortest ? "_Shortest" : "_Longest");
    });

// At the chip's own bit-bang rate (three instructions, 2.25 us a clock) the
// third window clock comes 6.75 us after the call, before a part that takes
// 10 us has the line: the reason the board pauses after every clock.
TEST(SimBusy, WithoutThePauseTheThirdClockComesTooSoon)
{
    SimBench b;
    b.enter();
    b.bridge().setTiming({.roundTripUs = 1000.0, .clockPauseUs = 0.0});
    b.target().setBusyEnd(BusyEnd::Longest);
    EXPECT_EQ(b.callSrom(kTableRead, {}, 20).substr(0, 5), "00001");
    b.settle();
}

} // namespace
} // namespace vendrix::sim::simtest
