// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/status_log.h"
#include "fake_bridge.h"
#include "issp/issp_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vendrix {
namespace {

class EngineTest : public testing::FakeBridgeTest {
protected:
    // Marks the returned samples: bit 7 set at the given stream indexes.
    void answerHighAt(const std::vector<int>& indexes)
    {
        bridge->answerStream = [indexes](std::vector<uint8_t>& bytes) {
            for (int i : indexes)
                if (i < static_cast<int>(bytes.size()))
                    bytes[i] |= 0x80;
        };
    }

    StatusLog status;
    ResetBox resetBox{ch341, status};
    IsspEngine engine{ch341, resetBox};
};

TEST_F(EngineTest, LoadVectorWritesOneBytePerClockAndTreatsOtherCharactersAsZero)
{
    engine.LoadVector("10x1 0", 6);
    EXPECT_EQ(engine.StreamLength, 6);
    const uint8_t expected[] = {0x20, 0x00, 0x00, 0x20, 0x00, 0x00};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(engine.StreamBuffer[i], expected[i]) << "clock " << i;
}

TEST_F(EngineTest, PolledVectorGoesOutWithItsWindowInOneCall)
{
    engine.StreamBuffer[5] = 0xFF; // stale content behind the vector must be cleared by the window
    engine.SendPolledVector("111", 3, 4);
    auto streams = bridge->callsNamed("bitStream");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]->args[0], 7u);
    EXPECT_EQ(streams[0]->sent, (std::vector<uint8_t>{0x20, 0x20, 0x20, 0, 0, 0, 0}));
    EXPECT_EQ(engine.StreamLength, 3);
    EXPECT_EQ(engine.PollLength, 4);
}

TEST_F(EngineTest, PatchFieldWritesMostSignificantBitFirst)
{
    engine.LoadVector(std::string(66, '0'), 66);
    engine.PatchField(33, 8, 2);
    const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0x20, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(engine.StreamBuffer[33 + i], expected[i]) << "byte " << 33 + i;
    engine.PatchField(5, 6, 0xFF); // only the low `width` bits count
    for (int i = 5; i < 11; ++i)
        EXPECT_EQ(engine.StreamBuffer[i], 0x20);
    EXPECT_EQ(engine.StreamBuffer[4], 0x00);
    EXPECT_EQ(engine.StreamBuffer[11], 0x00);
}

// A field or a sample outside the stream is a mistake of the caller: it
// fails at once instead of writing or reading something else.
TEST_F(EngineTest, FieldsAndSamplesOutsideTheStreamThrow)
{
    engine.LoadVector(std::string(22, '0'));
    EXPECT_NO_THROW(engine.PatchField(14, 8, 0xFF));
    EXPECT_THROW(engine.PatchField(15, 8, 0x00), std::out_of_range); // one bit past the vector
    EXPECT_THROW(engine.PatchField(-1, 8, 0), std::out_of_range);
    for (int i = 14; i < 22; ++i)
        EXPECT_EQ(engine.StreamBuffer[i], 0x20) << "clock " << i; // the refused patches wrote nothing
    EXPECT_THROW(engine.SampleBit(-1), std::out_of_range);
    EXPECT_THROW(engine.SampleBit(kStreamBufferSize), std::out_of_range);
    EXPECT_THROW(engine.ReadField(kStreamBufferSize - 4, 8), std::out_of_range);
    EXPECT_NO_THROW(engine.SampleBit(kStreamBufferSize - 1));
}

TEST_F(EngineTest, ReadFieldAssemblesSamplesFirstBitMostSignificant)
{
    answerHighAt({17, 19, 20}); // samples 0,0,0,0,1,0,1,1 at 13..20
    engine.SendVector(std::string(44, '1'), 44);
    EXPECT_EQ(engine.ReadField(13, 8), 0x0Bu);
    EXPECT_EQ(engine.SampleBit(17), 1);
    EXPECT_EQ(engine.SampleBit(18), 0);
}

struct WindowCase {
    std::vector<int> highSamples; // window offsets sampled high
    bool passes;
};

class PollWindowTest : public EngineTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PollWindowTest, JudgesTheThirdAndTheLastWindowClock)
{
    constexpr int kVector = 22, kWindow = 20;
    std::vector<int> indexes;
    for (int offset : GetParam().highSamples)
        indexes.push_back(kVector + offset);
    answerHighAt(indexes);
    engine.SendPolledVector(std::string(kVector, '1'), kVector, kWindow);
    EXPECT_EQ(engine.PollWindowPassed(), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Windows, PollWindowTest,
                         ::testing::Values(WindowCase{{2, 3, 4}, true},    // took the line, let it go
                                           WindowCase{{}, false},          // never took the line
                                           WindowCase{{0, 1, 3}, false},   // third clock low
                                           WindowCase{{2, 19}, false},     // still busy at the end
                                           WindowCase{{2, 3, 18}, true})); // only the last clock matters

struct SromCase {
    const char* name;
    bool answered;       // third window clock high
    double readPeriodUs; // how fast the host reads the pins
    double highForUs;    // SDATA high until then (kNeverLow: for good)
    bool completed;
    int expectedReads;
    int expectedHighCount;
};

constexpr double kNeverLow = 1e12;

class SromCompletedTest : public EngineTest, public ::testing::WithParamInterface<SromCase> {};

// The wait for a long SROM function is a time, not a count of reads: it
// gives up at the first read that finds SDATA high more than 500 ms after it
// began, however fast or slow the reads come.
TEST_P(SromCompletedTest, WaitsFiveHundredMillisecondsWhateverTheReadRate)
{
    const SromCase c = GetParam();
    if (c.answered)
        answerHighAt({22 + 2});
    bridge->readPeriodUs = c.readPeriodUs;
    bridge->sdataAtRead = [c](int n) { return n * c.readPeriodUs < c.highForUs; };
    engine.SendPolledVector(std::string(22, '1'), 22, 10);
    const double startUs = bridge->clockUs;
    EXPECT_EQ(engine.SromCompleted(), c.completed);
    EXPECT_EQ(bridge->pinReads, c.expectedReads);
    EXPECT_EQ(engine.HighCount, c.expectedHighCount);
    if (c.answered && !c.completed) {
        // Gave up no sooner than 500 ms, and at most one read later.
        EXPECT_GT(bridge->clockUs - startUs, kSromBusyLimitUs);
        EXPECT_LE(bridge->clockUs - startUs, kSromBusyLimitUs + c.readPeriodUs);
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, SromCompletedTest,
                         ::testing::Values(SromCase{"LowAtOnce", true, 1000.0, 0.0, true, 1, 0},
                                           SromCase{"LowAtTheRead501", true, 1000.0, 500'500.0, true, 501, 500},
                                           SromCase{"HighAtTheRead501", true, 1000.0, 501'500.0, false, 501, 501},
                                           SromCase{"NeverLow", true, 1000.0, kNeverLow, false, 501, 501},
                                           // Fast reads (an in-transfer poll, a fast host): a 200 ms
                                           // block write still completes, and the limit stays 500 ms.
                                           SromCase{"FastReads200msWrite", true, 10.0, 200'000.0, true, 20'000, 19'999},
                                           SromCase{"FastReadsNeverLow", true, 10.0, kNeverLow, false, 50'001, 50'001},
                                           SromCase{"SlowReadsNeverLow", true, 40'000.0, kNeverLow, false, 13, 13},
                                           SromCase{"NotAnswered", false, 1000.0, 0.0, false, 1, 0},
                                           SromCase{"NotAnsweredLowLater", false, 1000.0, 299'500.0, false, 300, 299}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, WaitSdataLowGivesUpAtOnceWhenTheBridgeIsGone)
{
    bridge->present = false;
    EXPECT_FALSE(engine.WaitSdataLow(kSromBusyLimitUs));
    EXPECT_EQ(bridge->callsNamed("getInput").size(), 1u);
}

TEST_F(EngineTest, ParkTargetReleasesPinsSetsBitOrderAndChecksTheResetBox)
{
    engine.ParkTarget();
    ASSERT_GE(bridge->calls.size(), 3u);
    EXPECT_EQ(bridge->calls[0].name, "setOutput");
    EXPECT_EQ(bridge->calls[0].args, (std::vector<ULONG>{0x1F, 1, 1}));
    EXPECT_EQ(bridge->calls[1].name, "setStream");
    EXPECT_EQ(bridge->calls[1].args, (std::vector<ULONG>{0x80}));
    EXPECT_TRUE(resetBox.checked());
    EXPECT_TRUE(status.resetBoxChecked());
    // The box changed, so its handler drove D0 high once more.
    EXPECT_EQ(bridge->callsNamed("setOutput").size(), 2u);

    bridge->calls.clear();
    engine.ParkTarget(); // box already checked: D0 driven high exactly once
    EXPECT_EQ(bridge->callsNamed("setOutput").size(), 1u);
}

// ---- Zero clocks after a busy period ----

struct OwedCase {
    const char* name;
    int window;
    std::vector<int> highAt; // window clocks that read high
    int led;                 // zero clocks leading the next stream
};

void PrintTo(const OwedCase& c, std::ostream* os) { *os << c.name; }

class ZeroClocksAfterBusy : public EngineTest, public ::testing::WithParamInterface<OwedCase> {};

// The host gives 48 zero clocks after the line falls (the part's 40 and a
// margin); those the window showed count, the rest lead the next stream,
// whose samples land in place.
TEST_P(ZeroClocksAfterBusy, WhatTheWindowDidNotGiveLeadsTheNextStream)
{
    const OwedCase& c = GetParam();
    std::vector<int> high;
    for (int i : c.highAt)
        high.push_back(3 + i);
    answerHighAt(high);
    engine.SendPolledVector("111", 3, c.window);
    EXPECT_EQ(engine.ZeroClocksOwed, c.led);

    answerHighAt({c.led + 1});
    engine.SendVector("101", 3);
    auto streams = bridge->callsNamed("bitStream");
    ASSERT_EQ(streams.size(), 2u);
    std::vector<uint8_t> expected(static_cast<size_t>(c.led), 0x00);
    expected.insert(expected.end(), {0x20, 0x00, 0x20});
    EXPECT_EQ(streams[1]->sent, expected);
    EXPECT_EQ(engine.ReadField(0, 3), 0b010u);
    EXPECT_EQ(engine.ZeroClocksOwed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ZeroClocksAfterBusy,
    ::testing::Values(OwedCase{"FellEarlyInAShortWindow", 10, {2}, 41},
                      OwedCase{"FortyEightOrMoreZerosInTheWindow", 60, {2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
                      OwedCase{"FortySevenZerosInTheWindow", 60, {2, 12}, 1},
                      OwedCase{"StillHighAtTheLastClock", 50, {2, 49}, 48}, OwedCase{"LineNeverSeen", 20, {}, 48}),
    [](const auto& info) { return std::string(info.param.name); });

// A busy period that ended by pin reads is owed 48 zero clocks; a packed
// transfer takes them as six leading zero bytes and its bytes land in place.
TEST_F(EngineTest, BusyEndedByPinReadsLeadsThePackedTransferWithSixZeroBytes)
{
    answerHighAt({22 + 2});
    bridge->sdataAtRead = [](int n) { return n < 3; };
    engine.SendPolledVector(std::string(22, '1'), 22, 10);
    ASSERT_TRUE(engine.SromCompleted());
    EXPECT_EQ(engine.ZeroClocksOwed, 48);

    engine.StreamBuffer[0] = 0xA5;
    engine.StreamBuffer[1] = 0x3C;
    bridge->answerStream = [](std::vector<uint8_t>& bytes) { bytes[6 + 1] = 0x99; };
    engine.SendPackedStream(2);
    auto packed = bridge->callsNamed("streamSpi4");
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0]->sent, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xA5, 0x3C}));
    EXPECT_EQ(engine.StreamBuffer[1], 0x99);
}

TEST_F(EngineTest, ParkingOrResettingTheTargetForgetsTheZeroClocksOwed)
{
    engine.BusyEndedByPinReads();
    engine.ParkTarget();
    EXPECT_EQ(engine.ZeroClocksOwed, 0);
    engine.BusyEndedByPinReads();
    engine.TargetWasReset();
    engine.SendVector("1", 1);
    EXPECT_EQ(bridge->callsNamed("bitStream").back()->sent.size(), 1u);
}

} // namespace
} // namespace vendrix
