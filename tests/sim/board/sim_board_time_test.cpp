// SPDX-License-Identifier: GPL-3.0-or-later
// Time on the simulated board: every bridge that drives BoardPins gets the
// same clock, from one bridge timing model.

#include "sim/board/board_pins.h"

#include <gtest/gtest.h>

namespace vendrix::sim {
namespace {

TEST(SimBoardTime, CallsClocksAndReadsTakeTheModelsTime)
{
    BoardPins pins;
    // A bit-stream clock: four instructions of 0.75 us and a 2 us pause.
    pins.setTiming({.roundTripUs = 1000.0, .spiByteUs = 8.0, .clockPauseUs = 2.0});

    pins.beginBridgeCall(); // a waited transfer: a round trip, the direction and final fall
    EXPECT_DOUBLE_EQ(pins.nowUs(), 1001.5);
    pins.clockTarget(); // a bit-stream clock
    pins.clockTarget();
    EXPECT_DOUBLE_EQ(pins.nowUs(), 1011.5);
    pins.readPins(); // inside the transfer: no extra time
    EXPECT_DOUBLE_EQ(pins.nowUs(), 1011.5);
    pins.readPins(); // a read of its own: a round trip
    EXPECT_DOUBLE_EQ(pins.nowUs(), 2011.5);

    pins.beginBridgeCall(BridgeCall::GetInput);
    pins.readPins();
    EXPECT_DOUBLE_EQ(pins.nowUs(), 3011.5);

    pins.beginBridgeCall(BridgeCall::StreamSpi4); // an SPI byte is 8 clocks
    pins.clockTarget();
    EXPECT_DOUBLE_EQ(pins.nowUs(), 4012.5);

    pins.beginBridgeCall(BridgeCall::SetD5D0); // queued, not waited: its two instructions
    EXPECT_DOUBLE_EQ(pins.nowUs(), 4014.0);

    pins.beginBridgeCall(BridgeCall::Open); // open and close touch no pin
    EXPECT_DOUBLE_EQ(pins.nowUs(), 4014.0);
}

// The part sees the board's time: a clock that comes too late after XRES
// falls finds it running its firmware.
TEST(SimBoardTime, ThePartRunsOnTheBoardsClock)
{
    BoardPins pins;
    auto part = SimulatedPsoc1::forPart("CY8C27443");
    pins.attach(part, D0Wiring::Xres);
    pins.setPins(kBoardD0 | kBoardD3 | kBoardD5, kBoardD0); // held in reset
    const double start = part->nowUs();
    pins.beginBridgeCall();
    EXPECT_DOUBLE_EQ(part->nowUs() - start, BridgeTiming::RealBoard().callOverheadUs(BridgeCall::BitStream));
    pins.setLevel(kBoardD0, false);
    pins.applyD0();         // XRES falls
    pins.beginBridgeCall(); // a round trip before the next clock
    for (int i = 0; i < 9; ++i)
        pins.clockTarget();
    EXPECT_FALSE(part->inProgrammingMode());
}

// The host must put its bit on SDATA first and raise SCLK in a later step:
// the part may take either bit when both change at once. Every such rising
// edge is recorded (and every test fixture fails on one); a change with the
// falling edge, or of D0, is not.
struct EdgeCase {
    const char* name;
    uint8_t outputsBefore, levelsBefore, outputsAfter, levelsAfter;
    int recorded;
};

class SimBoardEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SimBoardEdges, SdataChangedInTheStepThatRaisesSclkIsRecorded)
{
    const EdgeCase& c = GetParam();
    BoardPins pins;
    auto part = SimulatedPsoc1::forPart("CY8C27443");
    pins.attach(part, D0Wiring::Xres);
    pins.setPins(c.outputsBefore, c.levelsBefore & ~kBoardD3);
    pins.setPins(c.outputsBefore, c.levelsBefore);
    pins.setPins(c.outputsAfter, c.levelsAfter);
    EXPECT_EQ(part->sdataChangesWithRisingClock(), c.recorded);
}

constexpr uint8_t kAll = kBoardD0 | kBoardD3 | kBoardD5;

INSTANTIATE_TEST_SUITE_P(
    Steps, SimBoardEdges,
    ::testing::Values(EdgeCase{"DataThenClock", kAll, kBoardD5, kAll, kBoardD5 | kBoardD3, 0},
                      EdgeCase{"DataRisesWithClock", kAll, 0, kAll, kBoardD5 | kBoardD3, 1},
                      EdgeCase{"DataFallsWithClock", kAll, kBoardD5, kAll, kBoardD3, 1},
                      EdgeCase{"SdataReleasedWithClock", kAll, kBoardD5, kBoardD0 | kBoardD3, kBoardD3, 1},
                      EdgeCase{"SdataDrivenWithClock", kBoardD0 | kBoardD3, 0, kAll, kBoardD5 | kBoardD3, 1},
                      EdgeCase{"DataChangesWithFallingClock", kAll, kBoardD3, kAll, kBoardD5, 0},
                      EdgeCase{"XresFallsWithClock", kAll, kBoardD0, kAll, kBoardD3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix::sim
