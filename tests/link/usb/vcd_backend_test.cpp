// SPDX-License-Identifier: GPL-3.0-or-later
// The VCD back end: which lines each bridge call moves, when, on the bridge
// timing model; over a simulated board with nothing on its pins, so D7 reads
// back what D5 drives.

#include "link/usb/vcd_backend.h"
#include "sim/ch341/simulated_ch341.h"

#include "fake_bridge.h"
#include "vcd_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

namespace vendrix {
namespace {

using testing::ParseVcd;
using testing::VcdChange;
using testing::VcdFile;

// Microseconds from the bridge's opening, in the dump's 100 ns ticks.
uint64_t Tick(double us) { return static_cast<uint64_t>(std::llround(us * 10)); }

// The dump of the calls `run` makes on a freshly opened bridge.
VcdFile DumpOf(const std::function<void(Ch341Bridge&)>& run, std::shared_ptr<Ch341Backend> inner = nullptr)
{
    auto text = std::make_shared<std::ostringstream>();
    {
        if (!inner)
            inner = std::make_shared<sim::SimulatedCh341>();
        Ch341Bridge bridge(std::make_shared<VcdBackend>(inner, text, "vendrix test"));
        EXPECT_EQ(bridge.CH341OpenDevice(), 0);
        run(bridge);
    } // the back end ends the dump when it goes
    VcdFile file = ParseVcd(text->str());
    EXPECT_EQ(file.error, "") << text->str();
    return file;
}

TEST(VcdBackend, NamesTheLinesAsTheDecoderKnowsThemIn100NsTicks)
{
    const VcdFile file = DumpOf([](Ch341Bridge&) {});
    EXPECT_EQ(file.signals, (std::vector<std::string>{"sclk", "sdata", "xres", "sdata_in"}));
    EXPECT_EQ(file.timescale, "100 ns");
    EXPECT_TRUE(file.changes.empty());
}

struct CallCase {
    const char* name;
    std::function<void(Ch341Bridge&)> calls;
    const char* signal;
    std::vector<std::pair<double, char>> changes; // microseconds from the opening, value
};

class VcdBackendCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(VcdBackendCalls, MoveTheLineAtTheModelledTimes)
{
    const VcdFile file = DumpOf(GetParam().calls);
    std::vector<VcdChange> expected;
    for (const auto& [us, value] : GetParam().changes)
        expected.push_back({Tick(us), GetParam().signal, value});
    EXPECT_EQ(file.of(GetParam().signal), expected);
}

// Four bit-stream clocks: 1001.5 us of round trip and the two steps around
// the clocks, then 6 us a clock (set data and lower SCLK, raise SCLK, sample,
// pause); the call's activity ends with the call, at 1025.5 us.
void FourClocks(Ch341Bridge& bridge)
{
    uint8_t clocks[] = {0x20, 0x00, 0x20, 0x21};
    ASSERT_TRUE(bridge.CH341BitStreamSPI(4, clocks));
}

void FourUnsampledClocks(Ch341Bridge& bridge)
{
    const uint8_t clocks[] = {0x20, 0x00, 0x20, 0x21};
    ASSERT_TRUE(bridge.CH341BitStreamSPIUnsampled(4, clocks, {}));
}

// Pins set (1.5 us, no reply waited for), released but D0, then read (a round trip).
void SetReleaseRead(Ch341Bridge& bridge)
{
    ASSERT_TRUE(bridge.CH341Set_D5_D0(kPinD5 | kPinD3 | kPinD0, kPinD5 | kPinD0));
    ASSERT_TRUE(bridge.CH341SetOutput(0x1F, kPinD0, kPinD0));
    ULONG status = 0;
    ASSERT_TRUE(bridge.CH341GetInput(&status));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VcdBackendCalls,
    ::testing::Values(CallCase{"BitStreamClocksSclk",
                               FourClocks,
                               "sclk",
                               {{1000.0, '0'},
                                {1001.5, '1'},
                                {1006.75, '0'},
                                {1007.5, '1'},
                                {1012.75, '0'},
                                {1013.5, '1'},
                                {1018.75, '0'},
                                {1019.5, '1'},
                                {1024.75, '0'}}},
                      // Each bit goes out after the step that lowers SCLK, while it is low.
                      CallCase{"BitStreamSetsSdataWhileSclkIsLow",
                               FourClocks,
                               "sdata",
                               {{1000.0, '0'}, {1001.125, '1'}, {1007.125, '0'}, {1013.125, '1'}}},
                      CallCase{"BitStreamSamplesWhileSclkIsHigh",
                               FourClocks,
                               "sdata_in",
                               {{1002.25, '1'}, {1008.25, '0'}, {1014.25, '1'}}},
                      CallCase{"BitStreamDrivesD0FromBitZero", FourClocks, "xres", {{1000.0, '0'}, {1019.125, '1'}}},
                      CallCase{"UnsampledClocksLeaveTheSampleAlone", FourUnsampledClocks, "sdata_in", {}},
                      CallCase{"UnsampledClocksStillClock",
                               FourUnsampledClocks,
                               "sclk",
                               {{1000.0, '0'},
                                {1001.5, '1'},
                                {1006.75, '0'},
                                {1007.5, '1'},
                                {1012.75, '0'},
                                {1013.5, '1'},
                                {1018.75, '0'},
                                {1019.5, '1'},
                                {1024.75, '0'}}},
                      CallCase{"PinSettingsDriveAndRelease", SetReleaseRead, "sdata", {{1.5, '1'}, {3.0, 'z'}}},
                      CallCase{"ReleasedSclkShowsAsZ", SetReleaseRead, "sclk", {{1.5, '0'}, {3.0, 'z'}}},
                      CallCase{"D0HeldThroughTheRelease", SetReleaseRead, "xres", {{1.5, '1'}}},
                      CallCase{"APinReadSamplesWhenItsRoundTripEnds", SetReleaseRead, "sdata_in", {{1003.0, '0'}}},
                      CallCase{"AFailedCallMovesNothing",
                               [](Ch341Bridge& bridge) {
                                   bridge.CH341CloseDevice();
                                   uint8_t clocks[] = {0x21, 0x21};
                                   EXPECT_FALSE(bridge.CH341BitStreamSPI(2, clocks));
                                   EXPECT_FALSE(bridge.CH341Set_D5_D0(kPinD5, kPinD5));
                               },
                               "sdata",
                               {}}),
    [](const auto& info) { return info.param.name; });

struct SpiClock {
    uint64_t rise;
    uint64_t fall;
    char bit; // sdata while SCLK is high
};

std::vector<SpiClock> SpiClocks(const VcdFile& file)
{
    std::vector<SpiClock> clocks;
    for (const VcdChange& c : file.of("sclk")) {
        if (c.value == '1')
            clocks.push_back({c.tick, 0, file.valueAt("sdata", c.tick)});
        else if (c.value == '0' && !clocks.empty())
            clocks.back().fall = c.tick;
    }
    return clocks;
}

struct SpiCase {
    const char* name;
    bool msbFirst;
    const char* bits; // on the wire, first clock first
};

class VcdBackendSpiByte : public ::testing::TestWithParam<SpiCase> {};

// One byte: a round trip, then 8 clocks in 5.5 us that end with the call.
TEST_P(VcdBackendSpiByte, IsEightClocksWithSdataChangingOnlyWhileSclkIsLow)
{
    const VcdFile file = DumpOf([](Ch341Bridge& bridge) {
        if (GetParam().msbFirst) {
            ASSERT_TRUE(bridge.CH341SetStream(0x80));
        }
        uint8_t byte = 0xB4;
        ASSERT_TRUE(bridge.CH341StreamSPI4(0, 1, &byte));
        EXPECT_EQ(byte, 0xB4); // nothing on the pins: D7 reads back D5
    });
    const auto clocks = SpiClocks(file);
    ASSERT_EQ(clocks.size(), 8u);
    std::string bits;
    for (const auto& clock : clocks)
        bits += clock.bit;
    EXPECT_EQ(bits, GetParam().bits);
    EXPECT_GE(clocks.front().rise, Tick(1000.0));
    EXPECT_EQ(clocks.back().fall, Tick(1005.5));
    for (const VcdChange& change : file.of("sdata")) {
        EXPECT_EQ(file.valueAt("sclk", change.tick), '0') << "sdata changed at tick " << change.tick;
        for (const auto& clock : clocks)
            EXPECT_NE(change.tick, clock.fall) << "sdata changed with the falling edge at tick " << change.tick;
    }
    for (const auto& clock : clocks)
        EXPECT_EQ(file.valueAt("sdata_in", clock.fall), clock.bit)
            << "the sample of the clock rising at " << clock.rise;
}

INSTANTIATE_TEST_SUITE_P(Cases, VcdBackendSpiByte,
                         ::testing::Values(SpiCase{"MostSignificantBitFirst", true, "10110100"},
                                           SpiCase{"LeastSignificantBitFirstOnAFreshBridge", false, "00101101"}),
                         [](const auto& info) { return info.param.name; });

// On a real board the host's clock places the calls; a call that comes back
// before its clocks are out (or a clock that lags) must not make two calls'
// steps overlap or time run backwards.
TEST(VcdBackend, ACallNeverStartsBeforeTheLastOneEnded)
{
    auto stillClock = std::make_shared<testing::FakeBridge>(); // its clock never moves
    const VcdFile file = DumpOf(
        [](Ch341Bridge& bridge) {
            uint8_t clock[] = {0x20};
            ASSERT_TRUE(bridge.CH341BitStreamSPI(1, clock));
            ASSERT_TRUE(bridge.CH341BitStreamSPI(1, clock));
        },
        stillClock);
    // Each call: the direction step, one 6 us clock, the step that lowers SCLK.
    const std::vector<VcdChange> rises{{Tick(0.75 + 0.75), "sclk", '1'}, {Tick(7.5 + 0.75 + 0.75), "sclk", '1'}};
    std::vector<VcdChange> seen;
    for (const auto& change : file.of("sclk"))
        if (change.value == '1')
            seen.push_back(change);
    EXPECT_EQ(seen, rises);
    EXPECT_EQ(file.lastTick, Tick(15.0));
}

} // namespace
} // namespace vendrix
