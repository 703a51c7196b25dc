// SPDX-License-Identifier: GPL-3.0-or-later
// The 64-byte SRAM buffer moved as packed 24-bit entries (a 22-bit vector and
// two 0 bits) in one CH341StreamSPI4 call, in both stream bit orders.

#include "sim_bench.h"

#include <optional>

namespace vendrix::sim::simtest {
namespace {

struct BitOrderCase {
    const char* name;
    std::optional<ULONG> streamMode; // none: the bridge as it powers up
    bool hostReversesBytes;          // what a host does to send MSB first on an LSB-first bridge
    bool arrivesIntact;
};

void PrintTo(const BitOrderCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> ForTheWire(std::vector<uint8_t> bytes, bool reverse)
{
    if (reverse)
        for (uint8_t& b : bytes)
            b = ReverseBits(b);
    return bytes;
}

class SimPackedTransfer : public ::testing::TestWithParam<BitOrderCase> {
protected:
    void SetUp() override
    {
        bench_.enter();
        if (GetParam().streamMode) {
            ASSERT_TRUE(bench_.ch341().CH341SetStream(*GetParam().streamMode));
        }
    }
    SimBench bench_;
};

TEST_P(SimPackedTransfer, WritesTheBuffer)
{
    const auto data = Pattern(64, 0x5D);
    const auto sent = ForTheWire(Pack(PackedWriteEntries(data)), GetParam().hostReversesBytes);
    ASSERT_EQ(sent.size(), 192u);
    bench_.streamSpi4(sent);
    const auto buffer = bench_.readMem(0x80, 64);
    if (GetParam().arrivesIntact)
        EXPECT_EQ(buffer, data);
    else
        EXPECT_NE(buffer, data);
}

TEST_P(SimPackedTransfer, ReadsTheBuffer)
{
    const auto data = Pattern(64, 0xC3);
    bench_.writeMem(0x80, data);
    const auto returned = bench_.streamSpi4(ForTheWire(Pack(PackedReadEntries(64)), GetParam().hostReversesBytes));
    const std::string samples = Unpack(ForTheWire(returned, GetParam().hostReversesBytes));
    std::vector<uint8_t> buffer;
    for (int j = 0; j < 64; ++j)
        buffer.push_back(ByteAt(samples, static_cast<size_t>(j * kEntryBits + kAnswerAt)));
    if (GetParam().arrivesIntact)
        EXPECT_EQ(buffer, data);
    else
        EXPECT_NE(buffer, data);
}

INSTANTIATE_TEST_SUITE_P(SimStreamModes, SimPackedTransfer,
                         ::testing::Values(BitOrderCase{"MsbFirstModeAsPacked", 0x80, false, true},
                                           BitOrderCase{"LsbFirstModeWithHostReversal", 0x00, true, true},
                                           BitOrderCase{"FreshBridgeShiftsLsbFirst", std::nullopt, false, false},
                                           BitOrderCase{"LsbFirstModeAsPacked", 0x00, false, false},
                                           BitOrderCase{"MsbFirstModeReversed", 0x80, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Chip select 0: D0 keeps its level, so a part held in reset stays there and
// a part in programming mode stays in it.
TEST(SimPackedTransferPins, LeaveD0Alone)
{
    const auto entries = Pack(PackedWriteEntries(Pattern(64, 1)));

    SimBench held;
    ASSERT_TRUE(held.ch341().CH341SetStream(0x80));
    held.holdD0High();
    held.streamSpi4(entries);
    EXPECT_FALSE(held.target().inProgrammingMode());
    EXPECT_EQ(held.pins() & kPinD0, kPinD0);

    SimBench running;
    running.enter();
    ASSERT_TRUE(running.ch341().CH341SetStream(0x80));
    running.streamSpi4(entries);
    EXPECT_TRUE(running.target().inProgrammingMode());
    EXPECT_EQ(running.pins() & kPinD0, 0u);
}

} // namespace
} // namespace vendrix::sim::simtest
