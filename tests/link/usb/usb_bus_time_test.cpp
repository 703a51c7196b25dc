// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated bus places every packet in time as a real one may: a pause of
// any length (from a range) before each transfer and between packets, a cost
// for each packet, a round trip only after a transfer whose reply the
// program waits for. The one time model gives the estimate, the paced
// simulator and the emulator the same clock for what the encoder sends.

#include "link/usb/bridge_timing.h"
#include "link/usb/ch341_packets.h"
#include "link/usb/usb_wire_time.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vendrix::sim {
namespace {

using Bytes = std::vector<uint8_t>;

class UsbBusTime : public ::testing::Test {
protected:
    UsbBusTime()
    {
        emu.addBoard(nullptr);
        EXPECT_TRUE(emu.claim(0).ok);
    }
    // Emulated time one transfer takes.
    double timeOf(const ch341usb::Transfer& t)
    {
        std::vector<Bytes> replies(t.replySizes.size());
        const double before = emu.nowUs();
        EXPECT_EQ(emu.exchange(t.out, replies, 100), UsbStatus::Ok);
        return emu.nowUs() - before;
    }
    static ch341usb::Transfer spiBytes(size_t n)
    {
        const Bytes zeros(n, 0x00);
        return ch341usb::EncodeSpiStream(zeros.data(), zeros.size());
    }

    UsbCh341Emulator emu;
    const BridgeTiming& model = BridgeTiming::RealBoard();
};

struct CostCase {
    const char* name;
    double packetCostUs;
    double pauseUs; // pinned bus pause
};

class UsbBusCost : public UsbBusTime, public ::testing::WithParamInterface<CostCase> {};

// With the bus pauses pinned, each transfer takes exactly what the model
// gives it, plus the pauses: one before it unless it follows a waited
// transfer (whose round trip covers it), one between each two packets.
TEST_P(UsbBusCost, TransfersTakeTheModelsTimePlusThePauses)
{
    const CostCase& c = GetParam();
    BridgeTiming timing = model;
    timing.packetCostUs = c.packetCostUs;
    emu.setTiming(timing);
    emu.setBusPauses(c.pauseUs, c.pauseUs);

    const auto setPins = ch341usb::EncodeSetPins({0x29, 0x01});
    const auto block = spiBytes(192); // 7 packets, waited
    const auto status = ch341usb::EncodeGetStatus();

    // Queued pin set-up: no round trip, its two instructions and one packet.
    EXPECT_DOUBLE_EQ(timeOf(setPins), c.pauseUs + c.packetCostUs + 2 * model.uioInstructionUs);
    EXPECT_DOUBLE_EQ(timeOf(setPins), ch341usb::TransferUs(setPins, timing) + c.pauseUs);
    // A packed block: seven packets, six pauses between them, one round trip.
    EXPECT_DOUBLE_EQ(timeOf(block),
                     c.pauseUs + 6 * c.pauseUs + 7 * c.packetCostUs + 192 * model.spiByteUs + model.roundTripUs);
    // Right after a waited transfer: no pause of its own.
    EXPECT_DOUBLE_EQ(timeOf(status), ch341usb::TransferUs(status, timing));
    EXPECT_DOUBLE_EQ(timeOf(status), c.packetCostUs + model.roundTripUs);
}

INSTANTIATE_TEST_SUITE_P(Costs, UsbBusCost,
                         ::testing::Values(CostCase{"NoCostNoPause", 0.0, 0.0}, CostCase{"Cost50", 50.0, 0.0},
                                           CostCase{"Cost200Pause1ms", 200.0, 1000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Random pauses stay in their range, differ from packet to packet, and come
// back the same for the same seed.
TEST_F(UsbBusTime, RandomPausesStayInRangeAndFollowTheSeed)
{
    auto pausesFor = [&](uint32_t seed) {
        UsbCh341Emulator e;
        e.addBoard(nullptr);
        EXPECT_TRUE(e.claim(0).ok);
        e.setBusPauses(100.0, 900.0, seed);
        const auto setPins = ch341usb::EncodeSetPins({0x29, 0x01});
        std::vector<double> pauses;
        for (int i = 0; i < 20; ++i) {
            std::vector<Bytes> none;
            const double before = e.nowUs();
            EXPECT_EQ(e.exchange(setPins.out, none, 100), UsbStatus::Ok);
            pauses.push_back(e.nowUs() - before - 2 * model.uioInstructionUs);
        }
        return pauses;
    };
    const auto a = pausesFor(7);
    EXPECT_EQ(a, pausesFor(7));
    EXPECT_NE(a, pausesFor(8));
    for (double p : a) {
        EXPECT_GE(p, 100.0 - 1e-9);
        EXPECT_LE(p, 900.0 + 1e-9);
    }
    EXPECT_GT(*std::max_element(a.begin(), a.end()) - *std::min_element(a.begin(), a.end()), 100.0);
}

// A bit-stream clock takes, on every clock of the model, what the encoder
// sends for it: the estimate, the paced simulator and the emulator agree.
TEST_F(UsbBusTime, OneClockTakesWhatTheEncoderSends)
{
    for (size_t clocks : {size_t{1}, size_t{7}, size_t{100}, size_t{765}}) {
        SCOPED_TRACE(clocks);
        const Bytes zeros(clocks, 0x00);
        ch341usb::UioPins pins;
        const auto stream = ch341usb::EncodeBitStream(zeros.data(), clocks, pins, model.bitClockPauseUs());
        const double wireUs = ch341usb::TransferUs(stream, model) - model.roundTripUs;
        // The direction byte and the final fall around the clocks.
        EXPECT_DOUBLE_EQ(wireUs, clocks * model.bitClockUs() + 2 * model.uioInstructionUs);
        EXPECT_DOUBLE_EQ(model.callUs(BridgeCall::BitStream, static_cast<ULONG>(clocks)),
                         ch341usb::TransferUs(stream, model));
        EXPECT_DOUBLE_EQ(timeOf(stream), ch341usb::TransferUs(stream, model));
    }
    EXPECT_DOUBLE_EQ(model.bitClockUs(), 4 * 0.75 + 3.0);
}

} // namespace
} // namespace vendrix::sim
