// SPDX-License-Identifier: GPL-3.0-or-later
// The USB back end's packets for each bridge call, byte for byte, and what it
// makes of the chip's replies, in both stream bit orders.

#include "link/usb/bridge_timing.h"
#include "link/usb/ch341_packets.h"
#include "link/usb/usb_ch341.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vendrix {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

// Records every transfer and answers with the reply packets queued by the test.
class ScriptedUsb : public UsbTransport {
public:
    std::vector<Bytes> sent;
    std::vector<size_t> repliesAsked;
    std::deque<Bytes> replies;

    std::vector<UsbBridgeInfo> listBridges() override { return {{1, 2, true, {}}}; }
    OpenResult claim(size_t n) override
    {
        return n == 0 ? OpenResult::Opened() : OpenResult::Failure(BridgeStatus::Absent, "none");
    }
    bool stillAttached() override { return true; }
    void release() override {}
    void discardPendingReplies() override { ++discards; }
    int discards = 0;
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<Bytes>& r, unsigned) override
    {
        sent.emplace_back(out.begin(), out.end());
        repliesAsked.push_back(r.size());
        for (auto& reply : r) {
            if (replies.empty())
                return UsbStatus::Timeout;
            reply = replies.front();
            replies.pop_front();
        }
        return UsbStatus::Ok;
    }
};

class UsbPackets : public ::testing::Test {
protected:
    UsbPackets() : usb(std::make_shared<ScriptedUsb>()), bridge(usb) { EXPECT_TRUE(bridge.open().ok); }

    std::shared_ptr<ScriptedUsb> usb;
    UsbCh341 bridge;
};

struct PinCallCase {
    const char* name;
    std::function<bool(UsbCh341&)> call;
    Bytes out;
};

class UsbPinCalls : public UsbPackets, public ::testing::WithParamInterface<PinCallCase> {};

TEST_P(UsbPinCalls, OneUioPacketLevelsBeforeDirections)
{
    ASSERT_TRUE(GetParam().call(bridge));
    ASSERT_FALSE(usb->sent.empty());
    EXPECT_THAT(usb->sent.back(), ElementsAreArray(GetParam().out));
    EXPECT_THAT(usb->repliesAsked, ::testing::Each(0u));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, UsbPinCalls,
    ::testing::Values(
        PinCallCase{"HoldReset", [](UsbCh341& b) { return b.setD5D0(0x29, 0x01); }, {0xAB, 0x81, 0x69, 0x20}},
        PinCallCase{"ReleaseReset", [](UsbCh341& b) { return b.setD5D0(0x29, 0x00); }, {0xAB, 0x80, 0x69, 0x20}},
        PinCallCase{"ParkOnlyD0", [](UsbCh341& b) { return b.setOutput(0x1F, 0x01, 0x01); }, {0xAB, 0x81, 0x41, 0x20}},
        // Without the direction bit, the directions already set stay.
        PinCallCase{"DataOnlyKeepsDirections",
                    [](UsbCh341& b) { return b.setD5D0(0x29, 0x01) && b.setOutput(0x01, 0x00, 0x20); },
                    {0xAB, 0xA0, 0x69, 0x20}},
        PinCallCase{"HighPinsIgnored", [](UsbCh341& b) { return b.setD5D0(0xFF, 0xC1); }, {0xAB, 0x81, 0x7F, 0x20}},
        PinCallCase{"StreamModeSentAsIs", [](UsbCh341& b) { return b.setStream(0x80); }, {0xAA, 0x61, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPackets, GetInputIsOneStatusReadWhoseFirstByteIsThePins)
{
    usb->replies.push_back({0x81, 0xAA, 0x55, 0x00, 0x00, 0x00});
    ULONG status = 0;
    ASSERT_TRUE(bridge.getInput(status));
    EXPECT_THAT(usb->sent[0], ElementsAreArray(Bytes{0xA0}));
    EXPECT_EQ(usb->repliesAsked[0], 1u);
    EXPECT_EQ(status, 0x81u);
}

// Parked: D0 the only output, high. Every clock puts its data (and D0) on
// the pins while SCLK is low, raises SCLK with them unchanged, samples while
// it is high and pauses (3 us). A clock that changes SDATA first lowers SCLK
// with the old bit held, so the part has it across the falling edge; XRES is
// held a full pulse before the clock that releases it.
TEST_F(UsbPackets, BitStreamSetsDataBeforeEachRisingClock)
{
    ASSERT_EQ(BridgeTiming::RealBoard().bitClockPauseUs(), 3u);
    ASSERT_TRUE(bridge.setOutput(0x1F, 0x01, 0x01));
    usb->replies.push_back({0x80, 0x00, 0x81});
    uint8_t buffer[] = {0x20, 0x00, 0x21};
    ASSERT_TRUE(bridge.bitStreamSpi(3, buffer));
    ASSERT_EQ(usb->sent.size(), 2u);
    EXPECT_THAT(usb->sent[1], ElementsAreArray(Bytes{0xAB, 0x69,                   // D5, D3 and D0 outputs
                                                     0xCF,                         // the rest of a 15 us reset pulse
                                                     0xA0, 0xA8, 0x00, 0xC3,       // D0 falls, D5 high; the clock
                                                     0xA0, 0x80, 0x88, 0x00, 0xC3, // SCLK falls, then D5 goes low
                                                     0x80, 0xA1, 0xA9, 0x00, 0xC3, // the same for D5 and D0 high
                                                     0xA1,                         // SCLK rests low
                                                     0x20}));
    EXPECT_EQ(usb->repliesAsked[1], 1u);
    EXPECT_THAT(buffer, ElementsAreArray(Bytes{0xA0, 0x00, 0xA1}));
}

TEST_F(UsbPackets, LongestBitStreamIsOneTransferOfWholePackets)
{
    ASSERT_TRUE(bridge.setOutput(0x1F, 0x01, 0x00));
    // Four sub-commands a clock (data, rise, sample, pause): seven clocks in
    // each packet's 30 bytes of room, the last packet two clocks and the fall.
    std::vector<uint8_t> buffer(kMaxBitStreamClocks, 0x20);
    for (int i = 0; i < 110; ++i)
        usb->replies.push_back(Bytes(i < 109 ? 7 : 2, 0x80));
    ASSERT_TRUE(bridge.bitStreamSpi(kMaxBitStreamClocks, buffer.data()));
    ASSERT_EQ(usb->sent.size(), 2u);
    const Bytes& out = usb->sent[1];
    EXPECT_EQ(usb->repliesAsked[1], 110u);
    ASSERT_EQ(out.size(), 109 * 32 + 11u);
    size_t ins = 0;
    for (size_t at = 0; at < out.size(); at += 32) {
        SCOPED_TRACE(at);
        EXPECT_EQ(out[at], 0xAB);
        const auto end = std::find(out.begin() + static_cast<long>(at) + 1, out.end(), 0x20);
        ASSERT_NE(end, out.end());
        EXPECT_LT(end - out.begin(), static_cast<long>(at + 32));
        ins += static_cast<size_t>(std::count(out.begin() + static_cast<long>(at) + 1, end, 0x00));
    }
    EXPECT_EQ(ins, kMaxBitStreamClocks);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA0; }));
}

// The packet each clock of an encoded bit stream lands in (one IN per clock),
// and the pause sub-commands that follow it.
struct ClockPlace {
    size_t packet;
    bool paused;
    bool sampled;
};

std::vector<ClockPlace> PlaceClocks(const ch341usb::Transfer& t)
{
    std::vector<ClockPlace> places;
    for (size_t at = 0; at < t.out.size(); at += 32) {
        const auto end = std::find(t.out.begin() + static_cast<long>(at) + 1, t.out.end(), ch341usb::kUioEnd);
        for (auto it = t.out.begin() + static_cast<long>(at) + 1; it != end; ++it) {
            // A clock is the level step that raises SCLK (D3).
            if ((*it & ch341usb::kUioKindMask) == ch341usb::kUioOut && (*it & 0x08))
                places.push_back({at / 32, false, false});
            else if (*it == ch341usb::kUioIn && !places.empty())
                places.back().sampled = true;
            else if ((*it & ch341usb::kUioKindMask) == ch341usb::kUioDelay && !places.empty())
                places.back().paused = true;
        }
    }
    return places;
}

struct KeepCase {
    const char* name;
    size_t clocks;
    std::vector<ClockRun> keep;
};

class UsbKeptRuns : public ::testing::TestWithParam<KeepCase> {};

// A bus pause may fall between any two packets; the clocks the part judges
// in time must not straddle one. A run short enough keeps its pauses (the
// poll window's clock rate); the 9 entry clocks go without them to fit when
// each clock samples D7. Clocks whose samples nobody reads carry no IN and
// ask for no reply.
TEST_P(UsbKeptRuns, EachRunInOnePacket)
{
    const KeepCase& c = GetParam();
    for (const bool sample : {true, false}) {
        SCOPED_TRACE(sample ? "sampled" : "unsampled");
        const std::vector<uint8_t> entries(c.clocks, 0x20);
        ch341usb::UioPins pins{0x01, 0x01};
        const auto t = ch341usb::EncodeBitStream(entries.data(), c.clocks, pins, 3, c.keep, sample);
        const auto places = PlaceClocks(t);
        ASSERT_EQ(places.size(), c.clocks);
        EXPECT_TRUE(
            std::all_of(places.begin(), places.end(), [&](const ClockPlace& p) { return p.sampled == sample; }));
        EXPECT_EQ(t.replySizes.empty(), !sample);
        const int stepsPerClock = ch341usb::kUioStepsPerClock - (sample ? 0 : 1);
        for (const ClockRun& run : c.keep) {
            SCOPED_TRACE(run.first);
            const bool paused = run.count * stepsPerClock <= ch341usb::kUioRoom;
            for (ULONG i = run.first; i < run.first + run.count; ++i) {
                EXPECT_EQ(places[i].packet, places[run.first].packet) << "clock " << i;
                EXPECT_EQ(places[i].paused, paused) << "clock " << i;
            }
        }
        // Outside the runs every clock keeps its pause.
        for (size_t i = 0; i < c.clocks; ++i) {
            const bool inRun = std::any_of(c.keep.begin(), c.keep.end(),
                                           [&](const ClockRun& r) { return i >= r.first && i < r.first + r.count; });
            if (!inRun) {
                EXPECT_TRUE(places[i].paused) << "clock " << i;
            }
        }
    }
}

std::vector<KeepCase> KeepCases()
{
    std::vector<KeepCase> cases{{"EntryNineClocks", 30, {{0, 9}}},
                                {"EntryAndTheFirstPollOfInitialize1", 765, {{0, 9}, {396, 5}}}};
    // A polled vector's last bit and four window clocks, wherever the vector ends.
    for (ULONG last = 5; last < 40; last += 3)
        cases.push_back({"", 60, {{last, 5}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, UsbKeptRuns, ::testing::ValuesIn(KeepCases()), [](const auto& info) {
    return info.param.name[0] ? std::string(info.param.name) : "PollAt" + std::to_string(info.param.keep[0].first);
});

// XRES entry in one packet, whatever pause the bus takes before the next:
// the rest of a reset pulse of at least 10 us, the release of XRES, and the
// leading 0 with the first 9 bits of Initialize-1's vector up to the falling
// edge of the 9th, where the part takes it. Its bits change SDATA six times
// in those clocks, each in a step of its own.
TEST_F(UsbPackets, EntryPacketHoldsThePulseTheReleaseAndNineBits)
{
    const std::string head = "01100101000000000000000";
    std::vector<uint8_t> entries;
    for (char bit : head)
        entries.push_back(bit == '1' ? 0x20 : 0x00);
    for (const unsigned pauseUs : {0u, 3u}) {
        SCOPED_TRACE(pauseUs);
        ch341usb::UioPins pins{0x29, 0x01}; // parked: XRES held
        const ClockRun entry{0, 10};
        const auto t = ch341usb::EncodeBitStream(entries.data(), entries.size(), pins, pauseUs, {&entry, 1}, false);
        const Bytes first(t.out.begin(), t.out.begin() + 32);
        const auto end = std::find(first.begin() + 1, first.end(), ch341usb::kUioEnd);
        ASSERT_NE(end, first.end());
        const auto release = std::find_if(first.begin() + 1, end, [](uint8_t sub) {
            return (sub & ch341usb::kUioKindMask) == ch341usb::kUioOut && !(sub & 0x01);
        });
        ASSERT_NE(release, end);
        const auto pulse = std::find_if(first.begin() + 1, release, [](uint8_t sub) {
            return (sub & ch341usb::kUioKindMask) == ch341usb::kUioDelay;
        });
        ASSERT_NE(pulse, release) << "no pause with XRES high before its release";
        EXPECT_GE(*pulse & ch341usb::kUioMaxDelayUs, 10);
        int rises = 0;
        bool fellAfterTenth = false;
        bool sclkHigh = false;
        for (auto it = release; it != end; ++it) {
            if ((*it & ch341usb::kUioKindMask) != ch341usb::kUioOut)
                continue;
            const bool high = (*it & 0x08) != 0;
            rises += high && !sclkHigh ? 1 : 0;
            fellAfterTenth = fellAfterTenth || (rises >= 10 && sclkHigh && !high);
            sclkHigh = high;
        }
        EXPECT_GE(rises, 10);
        EXPECT_TRUE(fellAfterTenth) << "the 9th bit's falling edge is not in the packet";
    }
}

TEST_F(UsbPackets, ReplyShortOfItsSamplesFailsAndLeavesTheBufferAlone)
{
    usb->replies.push_back({0x80});
    uint8_t buffer[] = {0x20, 0x20};
    EXPECT_FALSE(bridge.bitStreamSpi(2, buffer));
    EXPECT_THAT(buffer, ElementsAreArray(Bytes{0x20, 0x20}));
}

struct SpiCase {
    const char* name;
    bool msbFirst;
    Bytes callBytes, wireBytes, wireReply, callReply;
};

class UsbSpiStream : public UsbPackets, public ::testing::WithParamInterface<SpiCase> {};

TEST_P(UsbSpiStream, BytesReversedOnTheHostForMostSignificantBitFirst)
{
    const SpiCase& c = GetParam();
    ASSERT_TRUE(bridge.setStream(c.msbFirst ? 0x80 : 0x00));
    usb->replies.push_back(c.wireReply);
    Bytes buffer = c.callBytes;
    ASSERT_TRUE(bridge.streamSpi4(0, static_cast<ULONG>(buffer.size()), buffer.data()));
    Bytes expectedOut{0xA8};
    expectedOut.insert(expectedOut.end(), c.wireBytes.begin(), c.wireBytes.end());
    EXPECT_THAT(usb->sent.back(), ElementsAreArray(expectedOut));
    EXPECT_THAT(buffer, ElementsAreArray(c.callReply));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, UsbSpiStream,
    ::testing::Values(
        SpiCase{"MsbFirst", true, {0x01, 0x80, 0xC4}, {0x80, 0x01, 0x23}, {0x02, 0x40, 0x0F}, {0x40, 0x02, 0xF0}},
        SpiCase{"LsbFirst", false, {0x01, 0x80, 0xC4}, {0x01, 0x80, 0xC4}, {0x02, 0x40, 0x0F}, {0x02, 0x40, 0x0F}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPackets, PackedBlockIsSevenPacketsWithOneReplyEach)
{
    Bytes buffer(192, 0x5A);
    for (int i = 0; i < 7; ++i)
        usb->replies.push_back(Bytes(i < 6 ? 31 : 6, 0x00));
    ASSERT_TRUE(bridge.streamSpi4(0, 192, buffer.data()));
    const Bytes& out = usb->sent.back();
    ASSERT_EQ(out.size(), 6 * 32 + 7u);
    EXPECT_EQ(usb->repliesAsked.back(), 7u);
    for (size_t at = 0; at < out.size(); at += 32)
        EXPECT_EQ(out[at], 0xA8) << at;
}

// Replies to an SPI stream of `wire` bytes, 31 a packet, in which the line
// sampled in each byte reads as the byte's place on the wire.
void QueueWirePositionReplies(ScriptedUsb& usb, size_t wire)
{
    for (size_t at = 0; at < wire; at += 31) {
        Bytes reply;
        for (size_t i = at; i < std::min(wire, at + 31); ++i)
            reply.push_back(ch341usb::ReverseBits(static_cast<uint8_t>(i)));
        usb.replies.push_back(reply);
    }
}

// A kept run of an SPI stream: the fewest zero bytes ahead of the caller's
// bytes that put the run in one packet; the samples of those bytes are not
// given back.
struct SpiKeepCase {
    const char* name;
    ClockRun run;
    size_t leadBytes;
};

class UsbSpiKeeping : public UsbPackets, public ::testing::WithParamInterface<SpiKeepCase> {};

TEST_P(UsbSpiKeeping, LeadsTheStreamWithZeroBytesToKeepTheRunInOnePacket)
{
    const SpiKeepCase& c = GetParam();
    ASSERT_TRUE(bridge.setStream(0x80));
    Bytes buffer(40);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(0x80 | i);
    const size_t wire = c.leadBytes + buffer.size();
    QueueWirePositionReplies(*usb, wire);
    const std::vector<ClockRun> keep{c.run};
    ASSERT_TRUE(bridge.streamSpi4Keeping(static_cast<ULONG>(buffer.size()), buffer.data(), keep, {}));
    const Bytes& out = usb->sent.back();
    ASSERT_EQ(out.size(), wire + (wire + 30) / 31);
    for (size_t i = 0; i < c.leadBytes; ++i)
        EXPECT_EQ(out[1 + i], 0x00) << i;
    EXPECT_EQ(out[1 + c.leadBytes], ch341usb::ReverseBits(0x80));
    for (size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], c.leadBytes + i) << i; // the sample of the caller's byte i
}

INSTANTIATE_TEST_SUITE_P(Runs, UsbSpiKeeping,
                         ::testing::Values(SpiKeepCase{"InsideTheFirstPacket", {8, 100}, 0},
                                           SpiKeepCase{"EndingOnThePacketEdge", {200, 48}, 0},
                                           SpiKeepCase{"AcrossTheEdgeByOneClock", {240, 9}, 1},
                                           SpiKeepCase{"AcrossTheEdgeFromItsFirstClock", {247, 26}, 1},
                                           SpiKeepCase{"StartingInTheSecondPacket", {250, 8}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Several kept runs, as in a transfer of block reads: a run that would
// straddle a packet edge is moved by zero bytes at the latest break before
// it, which moves no run placed before; without such a break it stays.
struct SpiBreakCase {
    const char* name;
    std::vector<ULONG> breaks;
    size_t zerosAt; // buffer byte the zero bytes go before
    size_t zeros;
};

class UsbSpiBreaks : public UsbPackets, public ::testing::WithParamInterface<SpiBreakCase> {};

TEST_P(UsbSpiBreaks, MovesEachRunIntoOnePacketAtABreak)
{
    const SpiBreakCase& c = GetParam();
    ASSERT_TRUE(bridge.setStream(0x80));
    Bytes buffer(80);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(0x80 | i);
    const size_t wire = c.zeros + buffer.size();
    QueueWirePositionReplies(*usb, wire);
    // The first run sits in the first packet; the second covers bytes 60 to
    // 63, across the edge after wire byte 61.
    const std::vector<ClockRun> keep{{8, 100}, {8 * 60 + 4, 26}};
    ASSERT_TRUE(bridge.streamSpi4Keeping(static_cast<ULONG>(buffer.size()), buffer.data(), keep, c.breaks));
    const Bytes& out = usb->sent.back();
    Bytes sent; // the stream without the packets' command bytes
    for (size_t at = 0; at < out.size(); at += 32)
        sent.insert(sent.end(), out.begin() + static_cast<long>(at) + 1,
                    out.begin() + static_cast<long>(std::min(out.size(), at + 32)));
    ASSERT_EQ(sent.size(), wire);
    for (size_t i = 0; i < buffer.size(); ++i) {
        const size_t at = i + (i >= c.zerosAt ? c.zeros : 0);
        EXPECT_EQ(sent[at], ch341usb::ReverseBits(static_cast<uint8_t>(0x80 | i))) << i;
        EXPECT_EQ(buffer[i], at) << i; // the sample of the caller's byte i
    }
    for (size_t z = 0; z < c.zeros; ++z)
        EXPECT_EQ(sent[c.zerosAt + z], 0x00);
}

INSTANTIATE_TEST_SUITE_P(Runs, UsbSpiBreaks,
                         ::testing::Values(SpiBreakCase{"LatestBreakBeforeTheRun", {20, 50, 70}, 50, 2},
                                           SpiBreakCase{"BreakRightAtTheRun", {60}, 60, 2},
                                           SpiBreakCase{"BreakInsideTheFirstRunIsNotUsed", {5}, 0, 0},
                                           SpiBreakCase{"NoBreak", {}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPackets, CallsFailWhenClosed)
{
    uint8_t buffer[1] = {0};
    ULONG status = 0;
    bridge.close();
    EXPECT_FALSE(bridge.setD5D0(0x29, 1));
    EXPECT_FALSE(bridge.bitStreamSpi(1, buffer));
    EXPECT_FALSE(bridge.getInput(status));
    EXPECT_EQ(bridge.lastFailure().status, BridgeStatus::Closed);
    EXPECT_TRUE(usb->sent.empty());
}

TEST_F(UsbPackets, ChipSelectLineRefusedSoD0IsNeverTouched)
{
    uint8_t buffer[1] = {0};
    EXPECT_FALSE(bridge.streamSpi4(0x80, 1, buffer));
    EXPECT_TRUE(usb->sent.empty());
}

} // namespace
} // namespace vendrix
