// SPDX-License-Identifier: GPL-3.0-or-later
// Programming-mode entry of the simulated part, by XRES and by power-up.

#include "sim_bench.h"

#include <functional>

namespace vendrix::sim::simtest {
namespace {

// Whether the part hears vectors: a written byte reads back (a deaf part
// leaves the host's 1s on the line, FF).
bool HearsVectors(SimBench& b)
{
    // Address 0x10 is not touched by the entry steps, which write to 0x20 at most, so 0x5A can
    // only come from this write. The check sends clocks of its own, so look at the part's mode
    // before calling it.
    b.clock(WriteMem(0x10, 0x5A));
    return b.readMem(0x10) == 0x5A;
}

// One way of trying to enter. The steps run on a fresh bench and end where the host would begin
// its work; enters is the expected answer both for the part's own mode flag and for whether it
// hears vectors.
struct EntryCase {
    const char* name;
    D0Wiring wiring;
    std::function<void(SimBench&)> steps;
    bool enters;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class SimEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SimEntry, EntersOnlyWhenClockedInTime)
{
    const EntryCase& c = GetParam();
    SimBench b("CY8C27443", c.wiring);
    c.steps(b);
    // The flag is read first, before HearsVectors puts more clocks on the wire.
    EXPECT_EQ(b.target().inProgrammingMode(), c.enters);
    EXPECT_EQ(HearsVectors(b), c.enters);
}

// A vector of 22 bits that begins with a 1. The rows cut it and pair it with D0 patterns by clock,
// so its length matters to them.
const std::string kOneVector = WriteMem(0x20, 0x11);

// With D0 on XRES, the time to enter runs from the fall of D0, and the vector's first nine bits
// must arrive within it. With D0 on the supply switch, the part first signals on SDATA that it is
// ready, and the host must poll for the fall and then clock soon enough.
INSTANTIATE_TEST_SUITE_P(
    SimWirings, SimEntry,
    ::testing::Values(EntryCase{"XresReleasedByTheStreamsFirstClock", D0Wiring::Xres,
                                [](SimBench& b) {
                                    // D0 falls with the leading 0 of the stream, so the release
                                    // and the vector share one USB transfer and no round trip
                                    // comes between them.
                                    b.holdD0High();
                                    b.clock("0" + kOneVector);
                                },
                                true},
                      EntryCase{"XresFallsInsideTheStream", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    // Both strings are 28 clocks long. D0 is high for the first
                                    // six and falls on the seventh, the clock that carries the
                                    // vector's first 1.
                                    b.clockWithD0(Zeros(6) + kOneVector, "111111" + Zeros(22));
                                },
                                true},
                      // The part counts its 9 clocks from the vector's first 1: the
                      // zeros ahead of it do not count.
                      EntryCase{"NinthBitOfTheVectorInTheReleasingStream", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    // D0 falls on the fourth clock; two more zeros and nine vector
                                    // bits follow, 11 clocks in all. The other 13 bits can wait
                                    // for the next transfer because the ninth has already arrived.
                                    b.clockWithD0(Zeros(5) + kOneVector.substr(0, 9), "111" + Zeros(11));
                                    b.clock(kOneVector.substr(9));
                                },
                                true},
                      EntryCase{"NinthBitOfTheVectorInTheNextStream", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    // One bit fewer than in the row above: the ninth bit now waits
                                    // for the next transfer, a round trip of about 1 ms, far
                                    // beyond the 125 us allowed.
                                    b.clockWithD0(Zeros(5) + kOneVector.substr(0, 8), "111" + Zeros(10));
                                    b.clock(kOneVector.substr(8));
                                },
                                false},
                      EntryCase{"PinReadWhileStillInReset", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    // The read costs a round trip, but D0 is still high, so the
                                    // time to enter has not begun to run.
                                    b.pins();
                                    b.clock("0" + kOneVector);
                                },
                                true},
                      // The leading 0 and the vector's first 9 bits: 10 clocks.
                      EntryCase{"NineBitsTakeLongerThan125us", D0Wiring::Xres,
                                [](SimBench& b) {
                                    // Ten clocks of 13 us take 130 us, just over the 125 us limit.
                                    b.bridge().setTiming(
                                        {.roundTripUs = 1000.0, .clockPauseUs = 10.0}); // 13 us a clock
                                    b.holdD0High();
                                    b.clock("0" + kOneVector);
                                },
                                false},
                      EntryCase{"NineBitsWithin125us", D0Wiring::Xres,
                                [](SimBench& b) {
                                    // Ten clocks of 12 us take 120 us, just inside the limit.
                                    // Together with the row above this pins the limit from both
                                    // sides.
                                    b.bridge().setTiming({.roundTripUs = 1000.0, .clockPauseUs = 9.0}); // 12 us a clock
                                    b.holdD0High();
                                    b.clock("0" + kOneVector);
                                },
                                true},
                      EntryCase{"XresReleasedBySetD5D0BeforeTheStream", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    b.pins(); // a full reset pulse
                                    // D0 falls in a call of its own, so a whole round trip passes
                                    // before the stream brings the first vector bit. The long
                                    // pulse before it rules out a short reset as the reason for
                                    // the failure.
                                    b.ch341().CH341Set_D5_D0(0x29, 0);
                                    b.clock("0" + kOneVector);
                                },
                                false},
                      EntryCase{"XresReleasedBySetOutputBeforeTheStream", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    b.pins(); // a full reset pulse
                                    // The same late start through the other pin call: D0 is driven
                                    // low as the only output.
                                    b.ch341().CH341SetOutput(0x1F, 1, 0);
                                    b.clock("0" + kOneVector);
                                },
                                false},
                      EntryCase{"NeverReset", D0Wiring::Xres, [](SimBench& b) { b.clock("0" + kOneVector); }, false},
                      EntryCase{"MissedWindowThenResetAgain", D0Wiring::Xres,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    b.pins(); // a full reset pulse
                                    b.ch341().CH341Set_D5_D0(0x29, 0);
                                    b.clock("0");
                                    // A missed window is not final: a second reset opens a new
                                    // one, and this time the release and the vector are in the
                                    // same stream.
                                    b.holdD0High();
                                    b.clock("0" + kOneVector);
                                },
                                true},
                      EntryCase{"PowerUpReadyThenClocked", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.powerCycle();
                                    // Polling stops at the first low read, which here means that
                                    // the part is ready. After that a single zero clock is enough
                                    // to enter; no vector is needed, unlike after XRES.
                                    b.readsWhileHigh(100);
                                    b.clock("0");
                                },
                                true},
                      // Ready at 5 ms; the read that sees it comes at 5 ms, each further
                      // read 1 ms later, and the stream's first clock 1 ms after that:
                      // 7 ms is within 3 ms of the fall, 8 ms is not.
                      EntryCase{"OneMoreReadAfterReady", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.powerCycle();
                                    b.readsWhileHigh(100);
                                    b.pins();
                                    b.clock("0");
                                },
                                true},
                      EntryCase{"TwoMoreReadsAfterReadyIsTooLate", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.powerCycle();
                                    b.readsWhileHigh(100);
                                    b.pins(), b.pins();
                                    b.clock("0");
                                },
                                false},
                      EntryCase{"FirstReadBeforeTheLineRisesIsNoReadySignal", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    // The line rises at 2.5 ms and falls at 6 ms, so the first
                                    // read at 1 ms finds it low and the polling ends. The stream
                                    // then comes well before the part is ready.
                                    b.target().setPowerUpTiming(2500.0, 6000.0);
                                    b.powerCycle();
                                    b.readsWhileHigh(100); // low at once: the part is not driving yet
                                    b.clock("0" + kOneVector);
                                },
                                false},
                      EntryCase{"ClockedBeforeReady", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.powerCycle();
                                    // No polling: the stream goes out about a round trip after the
                                    // supply came up, while the part needs 5 ms.
                                    b.clock("0" + kOneVector);
                                },
                                false},
                      EntryCase{"ClocksBeforeReadyAreNotHeldAgainstIt", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.powerCycle();
                                    // The closing 0 leaves D5 low, so the polling that follows
                                    // sees the level the part drives and not a 1 left there by the
                                    // host.
                                    b.clock("0" + kOneVector + "0");
                                    b.readsWhileHigh(100);
                                    b.clock("0");
                                },
                                true},
                      EntryCase{"PoweredUpInsideTheStream", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.holdD0High();
                                    // The supply comes up on the fifth of eight clocks. The four
                                    // clocks left are over long before the part is ready, and none
                                    // follow.
                                    b.clockWithD0(Zeros(8), "11110000");
                                },
                                false},
                      EntryCase{"NeverPowerCycled", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    // Polling and a clock do nothing for a part that has been
                                    // running all along; only a power-up opens the window.
                                    b.readsWhileHigh(100);
                                    b.clock("0");
                                },
                                false},
                      EntryCase{"MissedReadyWindowThenPowerCycledAgain", D0Wiring::SupplySwitch,
                                [](SimBench& b) {
                                    b.powerCycle();
                                    b.readsWhileHigh(100);
                                    // Five reads add 5 ms after the fall, more than the 3 ms
                                    // allowed, so the clock below comes too late. The second power
                                    // cycle starts the wait afresh.
                                    for (int i = 0; i < 5; ++i)
                                        b.pins();
                                    b.clock("0");
                                    b.powerCycle();
                                    b.readsWhileHigh(100);
                                    b.clock("0");
                                },
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

// Times count from the moment the supply comes up, and each read falls on a whole millisecond.
struct PowerUpCase {
    double riseUs, readyUs;
    const char* reads; // SDATA at the 8 reads made 1, 2, ... 8 ms after the supply came up
};

// SDATA is low when the supply comes up, driven high riseUs later and let go
// when the part is ready.
TEST(SimPowerUp, SdataRisesThenFallsWhenReady)
{
    // A read at the very moment of readiness is already low: with 5000 us, the reads at 1 to 4 ms
    // are high and the fifth is not. With 2500 and 4500 us, only those at 3 and 4 ms are high.
    for (const PowerUpCase& c : {PowerUpCase{100.0, 5000.0, "11110000"}, PowerUpCase{2500.0, 4500.0, "00110000"},
                                 PowerUpCase{0.0, 0.0, "00000000"}, PowerUpCase{0.0, 7500.0, "11111110"}}) {
        SimBench b("CY8C21434", D0Wiring::SupplySwitch);
        // Set before the power cycle whose timing it describes.
        b.target().setPowerUpTiming(c.riseUs, c.readyUs);
        b.powerCycle();
        std::string reads;
        for (int i = 0; i < 8; ++i)
            reads += (b.pins() & kPinD7) ? '1' : '0';
        EXPECT_EQ(reads, c.reads) << c.riseUs << "/" << c.readyUs;
    }
}

// Held in reset, or unpowered: the part drives nothing and hears nothing.
TEST(SimReset, PartWithD0HighIgnoresClocks)
{
    for (D0Wiring wiring : {D0Wiring::Xres, D0Wiring::SupplySwitch}) {
        SimBench b("CY8C21434", wiring);
        b.holdD0High();
        EXPECT_EQ(b.readsWhileHigh(5), 0);
        const std::string bits = "0" + WriteMem(0x10, 0x5A) + ReadMem(0x10) + "0";
        // D0 stays high on every clock. The bits come back exactly as sent, even across the read
        // vector, where a listening part would put its own data on the line.
        EXPECT_EQ(b.clockWithD0(bits, Ones(static_cast<int>(bits.size()))), bits);
        EXPECT_FALSE(b.target().inProgrammingMode());
    }
}

// SRAM and registers are lost at reset or power-off; flash and protection stay.
TEST(SimReset, ClearsSramAndRegistersButKeepsFlash)
{
    for (D0Wiring wiring : {D0Wiring::Xres, D0Wiring::SupplySwitch}) {
        SimBench b("CY8C24794", wiring);
        // Set on the target directly, without a supervisory call, so that the test can see it
        // outlast both the first entry and the second.
        b.target().setProtection(200, Protection::R);
        b.enter();

        const auto data = Pattern(64, 3);
        b.writeMem(0x80, data);
        b.clock(SelectFlashBank(1) + WriteReg(0x10, 0x66));
        // The block written is taken from SRAM at 0x80, so the data must be in place before the
        // call, and the flash bank selected.
        ASSERT_TRUE(b.sromRuns(0x02, {.blockOrTable = 5}));

        // Entering again resets the part or cycles its supply, depending on the wiring.
        b.enter();
        EXPECT_EQ(b.readMem(0x80), 0x00);
        EXPECT_EQ(b.readReg(0x10), 0x00);

        // The bank has to be selected again after the reset. Since SRAM at 0x80 has just read 0,
        // the data found there after the block read can only have come from flash.
        b.clock(SelectFlashBank(1));
        ASSERT_TRUE(b.sromRuns(0x01, {.blockOrTable = 5}));
        EXPECT_EQ(b.readMem(0x80, 64), data);
        EXPECT_EQ(b.target().protection(200), Protection::R);
    }
}

} // namespace
} // namespace vendrix::sim::simtest
