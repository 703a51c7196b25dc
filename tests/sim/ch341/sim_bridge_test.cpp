// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated CH341A bridge itself: presence, open state, pins, and a
// bridge that vanishes mid-run.

#include "sim_bench.h"

#include <functional>

namespace vendrix::sim::simtest {
namespace {

// A bridge with nothing attached, installed and open.
class SimBareBridge : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ch341_.CH341OpenDevice(), 0); }

    ULONG pins()
    {
        ULONG status = 0;
        EXPECT_TRUE(ch341_.CH341GetInput(&status));
        return status;
    }

    std::shared_ptr<SimulatedCh341> bridge_ = std::make_shared<SimulatedCh341>();
    Ch341Bridge ch341_{bridge_};
};

// With no target the host reads back what it drives on D5, or 0 when D5 is released.
TEST_F(SimBareBridge, LineFollowsTheHostOrReadsLow)
{
    ASSERT_TRUE(ch341_.CH341Set_D5_D0(0x29, 0x20));
    EXPECT_EQ(pins() & kPinD7, kPinD7);
    ASSERT_TRUE(ch341_.CH341Set_D5_D0(0x29, 0x00));
    EXPECT_EQ(pins() & kPinD7, 0u);
    ASSERT_TRUE(ch341_.CH341Set_D5_D0(0x29, 0x20));
    ASSERT_TRUE(ch341_.CH341SetOutput(0x1F, 1, 1));
    EXPECT_EQ(pins(), kPinD0);                            // D0 the only pin driven; D3 and D5 released, the line low
    ASSERT_TRUE(ch341_.CH341SetOutput(0x01, 0x3F, 0x21)); // levels only: D5 stays released
    EXPECT_EQ(pins(), kPinD0);
    ASSERT_TRUE(ch341_.CH341SetOutput(0x03, 0x21, 0x21));
    EXPECT_EQ(pins(), kPinD7 | kPinD5 | kPinD0);
}

TEST_F(SimBareBridge, StatusShowsDrivenD0AndD3)
{
    ASSERT_TRUE(ch341_.CH341Set_D5_D0(0x29, 0x09));
    EXPECT_EQ(pins(), kPinD0 | kPinD3);
    ASSERT_TRUE(ch341_.CH341Set_D5_D0(0x21, 0x09)); // D3 not an output any more
    EXPECT_EQ(pins(), kPinD0);
}

// Bit 7 of each byte comes back as the line in its clock; bits 0..6 as sent.
// Afterwards D0 and D5 keep the last byte's levels and SCLK rests low.
TEST_F(SimBareBridge, BitStreamSamplesIntoBit7)
{
    ASSERT_TRUE(ch341_.CH341Set_D5_D0(0x29, 0x08));
    std::vector<uint8_t> buffer{0x20, 0x00, 0x21, 0x5E, 0xA0, 0x81, 0x21};
    ASSERT_TRUE(ch341_.CH341BitStreamSPI(static_cast<ULONG>(buffer.size()), buffer.data()));
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0xA0, 0x00, 0xA1, 0x5E, 0xA0, 0x01, 0xA1}));
    EXPECT_EQ(pins(), kPinD7 | kPinD5 | kPinD0);

    buffer = {0x21, 0x00};
    ASSERT_TRUE(ch341_.CH341BitStreamSPI(2, buffer.data()));
    EXPECT_EQ(pins(), 0u);
}

TEST(SimBridgeOpen, ReportsPresence)
{
    for (const bool present : {true, false}) {
        auto bridge = std::make_shared<SimulatedCh341>();
        bridge->setPresent(present);
        Ch341Bridge ch341(bridge);
        EXPECT_EQ(ch341.CH341OpenDevice(), present ? 0 : kCh341NoDevice);
        EXPECT_EQ(ch341.lastOpenError().text.empty(), present);
        EXPECT_EQ(ch341.lastOpenError().status, present ? BridgeStatus::Ok : BridgeStatus::Absent);
    }
}

TEST(SimBridgeOpen, CallsNeedAnOpenBridge)
{
    auto bridge = std::make_shared<SimulatedCh341>();
    Ch341Bridge ch341(bridge);
    ULONG status = 0;
    EXPECT_FALSE(ch341.CH341Set_D5_D0(0x29, 1));
    EXPECT_FALSE(ch341.CH341GetInput(&status));
    ASSERT_EQ(ch341.CH341OpenDevice(), 0);
    EXPECT_TRUE(ch341.CH341Set_D5_D0(0x29, 1));
    ch341.CH341CloseDevice();
    EXPECT_FALSE(ch341.CH341GetInput(&status));
    bridge->setPresent(false);
    EXPECT_EQ(ch341.CH341OpenDevice(), kCh341NoDevice);
    bridge->setPresent(true);
    EXPECT_EQ(ch341.CH341OpenDevice(), 0);
    EXPECT_TRUE(ch341.CH341GetInput(&status));
}

// One of each call; after vanishAfterCalls(n) the first n succeed and every
// later one fails without touching its buffer.
TEST(SimBridgeVanish, FailsEveryCallAfterTheNth)
{
    for (int n : {0, 1, 4, 7}) {
        SCOPED_TRACE(n);
        SimBench b;
        b.bridge().vanishAfterCalls(n);
        std::vector<uint8_t> bits(30, 0x20);
        std::vector<uint8_t> bytes(6, 0xB0);
        ULONG status = 0xDEAD;
        const std::vector<std::function<bool()>> calls{
            [&] { return b.ch341().CH341Set_D5_D0(0x29, 1); },
            [&] { return b.ch341().CH341SetStream(0x80); },
            [&] { return b.ch341().CH341BitStreamSPI(static_cast<ULONG>(bits.size()), bits.data()); },
            [&] { return b.ch341().CH341StreamSPI4(0, static_cast<ULONG>(bytes.size()), bytes.data()); },
            [&] { return b.ch341().CH341GetInput(&status); },
            [&] { return b.ch341().CH341SetOutput(0x1F, 1, 1); },
            [&] { return b.ch341().CH341BitStreamSPI(static_cast<ULONG>(bits.size()), bits.data()); },
        };
        for (size_t i = 0; i < calls.size(); ++i) {
            const auto bitsBefore = bits;
            const auto bytesBefore = bytes;
            const ULONG statusBefore = status;
            const bool ok = calls[i]();
            EXPECT_EQ(ok, static_cast<int>(i) < n) << "call " << i;
            if (!ok) {
                EXPECT_EQ(bits, bitsBefore);
                EXPECT_EQ(bytes, bytesBefore);
                EXPECT_EQ(status, statusBefore);
            }
        }
        EXPECT_EQ(b.ch341().CH341OpenDevice(), static_cast<int>(calls.size()) <= n ? 0 : kCh341NoDevice);
    }
}

// SCLK raised by hand with CH341Set_D5_D0 is a clock like any other.
TEST(SimBridgePins, HandMadeClocksReachThePart)
{
    SimBench b;
    b.enter();
    for (char bit : WriteMem(0x10, 0x5A)) {
        const ULONG d5 = bit == '1' ? 0x20 : 0x00;
        ASSERT_TRUE(b.ch341().CH341Set_D5_D0(0x29, d5));
        ASSERT_TRUE(b.ch341().CH341Set_D5_D0(0x29, d5 | 0x08));
        ASSERT_TRUE(b.ch341().CH341Set_D5_D0(0x29, d5)); // SCLK falls with the bit held
    }
    EXPECT_EQ(b.readMem(0x10), 0x5A);
}

TEST(SimBridgeAttach, MakeSimulatedProgrammerKnowsOnlyTableParts)
{
    EXPECT_EQ(MakeSimulatedProgrammer("CY8C99999", D0Wiring::Xres), nullptr);
    // Part numbers are taken in any case, as users type them.
    auto lowerCase = SimulatedPsoc1::forPart("cy8c27443");
    ASSERT_NE(lowerCase, nullptr);
    EXPECT_EQ(lowerCase->part().name, "CY8C27443");
    EXPECT_EQ(SimulatedPsoc1::forPart("CY8C2744"), nullptr);
    EXPECT_EQ(SimulatedPsoc1::forPart("CY8C274430"), nullptr);
    auto bridge = MakeSimulatedProgrammer("CY8C24794", D0Wiring::SupplySwitch);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->target()->part().name, "CY8C24794");
}

// A detached target leaves a bare bridge; re-attached, it has kept its flash.
TEST(SimBridgeAttach, DetachLeavesTheLineToTheHost)
{
    SimBench b;
    b.target().flash()[5] = 0x55;
    auto target = b.bridge().target();
    b.enter();
    b.bridge().detach();
    EXPECT_EQ(b.clock("0" + ReadMem(0x10) + "0"), "0" + ReadMem(0x10) + "0");
    b.bridge().attach(target);
    b.enter();
    ASSERT_TRUE(b.sromRuns(0x01, {.blockOrTable = 0}));
    EXPECT_EQ(b.readMem(0x85), 0x55);
}

} // namespace
} // namespace vendrix::sim::simtest
