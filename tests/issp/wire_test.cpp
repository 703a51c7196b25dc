// SPDX-License-Identifier: GPL-3.0-or-later
// The two wires: where each puts the clocks of a stream, and that the samples
// come back to the clocks they belong to.

#include "fake_bridge.h"
#include "issp/fast_wire.h"
#include "issp/safe_wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vendrix {
namespace {

// A bridge that remembers the kept runs of each bit-stream call and samples
// SDATA as the host drives it (an echo), so that samples can be traced to
// their clocks.
class RunRecordingBridge : public testing::FakeBridge {
public:
    RunRecordingBridge()
    {
        answerStream = [](std::vector<uint8_t>& bytes) {
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>((b & 0x7F) | ((b & 0x20) ? 0x80 : 0x00));
        };
    }
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override
    {
        keptRuns.emplace_back(keep.begin(), keep.end());
        return bitStreamSpi(length, buffer);
    }
    std::vector<std::vector<ClockRun>> keptRuns;
};

// A stream whose clock i drives SDATA high when i is a multiple of 3.
std::vector<uint8_t> Clocks(size_t count)
{
    std::vector<uint8_t> clocks(count);
    for (size_t i = 0; i < count; ++i)
        clocks[i] = i % 3 == 0 ? 0x20 : 0x00;
    return clocks;
}

void ExpectEchoedInPlace(const std::vector<uint8_t>& clocks)
{
    for (size_t i = 0; i < clocks.size(); ++i)
        ASSERT_EQ((clocks[i] & 0x80) != 0, i % 3 == 0) << "clock " << i;
}

struct SafeCase {
    const char* name;
    size_t clocks;
    int lead;
    std::vector<ClockRun> keep;
    std::vector<ULONG> callLengths; // lead included
};

class SafeWireCalls : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeWireCalls, CutsIntoBitStreamCallsOutsideTheKeptRuns)
{
    const SafeCase& c = GetParam();
    auto fake = std::make_shared<RunRecordingBridge>();
    Ch341Bridge bridge(fake);
    std::vector<uint8_t> clocks = Clocks(c.clocks);
    WireStream stream{clocks, c.lead, {}, c.keep, {}};
    ASSERT_TRUE(SafeWire().send(bridge, stream));

    const auto calls = fake->callsNamed("bitStream");
    std::vector<ULONG> lengths;
    for (const auto* call : calls)
        lengths.push_back(call->args[0]);
    EXPECT_EQ(lengths, c.callLengths);
    // The lead goes first, as zero clocks; every kept run lies whole in one call.
    for (int i = 0; i < c.lead; ++i)
        EXPECT_EQ(calls[0]->sent[static_cast<size_t>(i)], 0x00);
    size_t keptSeen = 0;
    for (size_t n = 0; n < fake->keptRuns.size(); ++n) {
        for (const ClockRun& run : fake->keptRuns[n])
            EXPECT_LE(run.first + run.count, lengths[n]);
        keptSeen += fake->keptRuns[n].size();
    }
    EXPECT_EQ(keptSeen, c.keep.size());
    ExpectEchoedInPlace(clocks);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SafeWireCalls,
    ::testing::Values(SafeCase{"OneCall", 300, 0, {{100, 5}}, {300}},
                      SafeCase{"ExactlyOneCallsWorth", 765, 0, {}, {765}},
                      SafeCase{"LongStreamInFullCalls", 2000, 0, {}, {765, 765, 470}},
                      // A run across clock 765 moves whole into the next call.
                      SafeCase{"RunAcrossTheCallEndGoesWholeToTheNext", 1000, 0, {{760, 26}}, {760, 240}},
                      // The lead counts towards the first call's 765 clocks.
                      SafeCase{"LeadZerosFirst", 800, 40, {{700, 5}}, {765, 75}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeWire, NothingFollowsAFailedCall)
{
    auto fake = std::make_shared<RunRecordingBridge>();
    Ch341Bridge bridge(fake);
    std::vector<uint8_t> clocks = Clocks(2000);
    WireStream stream{clocks, 0, {}, {}, {}};
    fake->present = false;
    EXPECT_FALSE(SafeWire().send(bridge, stream));
    EXPECT_EQ(fake->callsNamed("bitStream").size(), 1u);
}

// The fast wire pads each stretch between breaks to whole bytes, so a break
// starts a byte: the samples still come back to their own clocks.
TEST(FastWire, BreaksStartBytesAndSamplesComeBackInPlace)
{
    auto fake = std::make_shared<testing::FakeBridge>();
    fake->answerStream = [](std::vector<uint8_t>&) {}; // each byte's samples are its own bits: an echo
    Ch341Bridge bridge(fake);
    std::vector<uint8_t> clocks = Clocks(30);
    WireStream stream{clocks, 3, {13}, {}, {}};
    ASSERT_TRUE(FastWire().send(bridge, stream));

    const auto calls = fake->callsNamed("streamSpi4");
    ASSERT_EQ(calls.size(), 1u);
    // 3 owed + 13 clocks = 16 bits; the 17 clocks after the break pad to 24.
    ASSERT_EQ(calls[0]->sent.size(), 5u);
    EXPECT_EQ(calls[0]->sent[0], 0b00010010); // 3 owed zeros, then clocks 0..4 (1 at 0 and 3)
    EXPECT_EQ(calls[0]->sent[2] >> 7, 0);     // the break's byte leads with padding
    ExpectEchoedInPlace(clocks);
}

TEST(Wires, NamedFastAndSafe)
{
    EXPECT_EQ(WireByName("fast"), WireKind::Fast);
    EXPECT_EQ(WireByName("safe"), WireKind::Safe);
    EXPECT_EQ(WireByName("slow"), std::nullopt);
    EXPECT_EQ(MakeWire(WireKind::Safe)->kind(), WireKind::Safe);
    EXPECT_EQ(WireName(MakeWire(WireKind::Fast)->kind()), "fast");
}

} // namespace
} // namespace vendrix
