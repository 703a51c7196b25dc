// SPDX-License-Identifier: GPL-3.0-or-later
// Time on the simulated board: every bridge that drives BoardPins gets the
// same clock, from one bridge timing model.

#include "sim/board_pins.h"

#include <gtest/gtest.h>

namespace vendrix::sim {
namespace {

TEST(SimBoardTime, CallsClocksAndReadsTakeTheModelsTime)
{
    BoardPins pins;
    pins.setTiming({.roundTripUs = 1000.0, .bitClockUs = 5.0, .spiByteUs = 8.0});

    pins.beginBridgeCall(); // a USB transfer: one round trip
    EXPECT_DOUBLE_EQ(pins.nowUs(), 1000.0);
    pins.clockTarget(); // a bit-stream clock
    pins.clockTarget();
    EXPECT_DOUBLE_EQ(pins.nowUs(), 1010.0);
    pins.readPins(); // inside the transfer: no extra time
    EXPECT_DOUBLE_EQ(pins.nowUs(), 1010.0);
    pins.readPins(); // a read of its own: a round trip
    EXPECT_DOUBLE_EQ(pins.nowUs(), 2010.0);

    pins.beginBridgeCall(BridgeCall::GetInput);
    pins.readPins();
    EXPECT_DOUBLE_EQ(pins.nowUs(), 3010.0);

    pins.beginBridgeCall(BridgeCall::StreamSpi4); // an SPI byte is 8 clocks
    pins.clockTarget();
    EXPECT_DOUBLE_EQ(pins.nowUs(), 4011.0);

    pins.beginBridgeCall(BridgeCall::Open); // open and close touch no pin
    EXPECT_DOUBLE_EQ(pins.nowUs(), 4011.0);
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
    EXPECT_DOUBLE_EQ(part->nowUs() - start, BridgeTiming::RealBoard().roundTripUs);
    pins.setLevel(kBoardD0, false);
    pins.applyD0();         // XRES falls
    pins.beginBridgeCall(); // a round trip before the next clock
    for (int i = 0; i < 9; ++i)
        pins.clockTarget();
    EXPECT_FALSE(part->inProgrammingMode());
}

} // namespace
} // namespace vendrix::sim
