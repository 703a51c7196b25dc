// SPDX-License-Identifier: GPL-3.0-or-later
// Planted wire faults the emulated part must catch: SDATA changed in the
// step that lowers SCLK (where the part samples), and a vector sent while an
// SROM function still runs. Each is built by hand and sent as raw packets or
// loaded streams; the sound form of the same thing passes.

#include "issp/issp_engine.h"
#include "link/usb/ch341_packets.h"
#include "sim/psoc1/srom_functions.h"
#include "target/block_read.h"
#include "target/block_steps.h"
#include "target/vectors.h"
#include "usb_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendrix {
namespace {

using namespace ch341usb;

// Read memory 10, the host driving 1 in the bits the part may drive.
const std::string kRead10 = "101"
                            "00010000"
                            "11111111111";
constexpr int kFirstAnswerBit = 13;

// The clocks as the bit stream once sent them, each sampled: each bit set
// in the step that also lowered SCLK after the clock before.
Transfer FallingEdgeChanges(const std::string& bits)
{
    UioTransferBuilder uio;
    uio.add({static_cast<uint8_t>(kUioDirection | 0x29)});
    for (char bit : bits) {
        const uint8_t data = bit == '1' ? 0x20 : 0x00;
        uio.add({static_cast<uint8_t>(kUioOut | data), static_cast<uint8_t>(kUioOut | data | 0x08), kUioIn});
    }
    uio.add({kUioOut});
    return uio.finish();
}

Transfer HoldSafe(const std::string& bits)
{
    std::vector<uint8_t> entries;
    for (char bit : bits)
        entries.push_back(bit == '1' ? 0x20 : 0x00);
    UioPins pins{0x29, 0x00};
    return EncodeBitStream(entries.data(), entries.size(), pins, 0, {}, true);
}

struct EdgeCase {
    const char* name;
    Transfer (*encode)(const std::string&);
    bool lateSampler;
    bool readRight;
    bool changesWithTheFall;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class PlantedEdges : public ::testing::TestWithParam<EdgeCase> {};

// A part that samples a little after SCLK falls takes a bit changed with
// the fall as the next one: it frames the read one clock early, and its
// answer reaches the host one clock early too.
TEST_P(PlantedEdges, TheFallingEdgeKeepsItsBit)
{
    const EdgeCase& c = GetParam();
    testing::UsbTarget usb("CY8C27443");
    usb.plugIn();
    usb.programmer.identifyTarget();
    ASSERT_TRUE(usb.part().inProgrammingMode());
    IsspEngine& engine = usb.programmer.engine();
    engine.LoadVector(WriteMemoryVector(0x10, 0x5A));
    engine.SendVectors();
    ASSERT_EQ(usb.part().sram(0x10), 0x5A);
    usb.part().setSamplesAfterFallingEdge(c.lateSampler);

    const std::string bits = std::string(48, '0') + kRead10 + std::string(8, '0');
    const Transfer transfer = c.encode(bits);
    std::vector<std::vector<uint8_t>> replies(transfer.replySizes.size());
    ASSERT_EQ(usb.emulator->exchange(transfer.out, replies, 1000), UsbStatus::Ok);
    std::string sampled;
    for (const auto& reply : replies)
        for (uint8_t pins : reply)
            sampled += (pins & 0x80) ? '1' : '0';
    ASSERT_EQ(sampled.size(), bits.size());
    EXPECT_EQ(sampled.substr(48 + kFirstAnswerBit, 8) == "01011010", c.readRight) << sampled;
    EXPECT_EQ(usb.part().sdataChangesWithFallingClock() > 0, c.changesWithTheFall);
    usb.part().forgetWireViolations(); // counted above
}

INSTANTIATE_TEST_SUITE_P(Streams, PlantedEdges,
                         ::testing::Values(EdgeCase{"ChangedWithTheFall", FallingEdgeChanges, false, true, true},
                                           EdgeCase{"ChangedWithTheFallLateSampler", FallingEdgeChanges, true, false,
                                                    true},
                                           EdgeCase{"HoldSafe", HoldSafe, false, true, false},
                                           EdgeCase{"HoldSafeLateSampler", HoldSafe, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A block read whose fetch rides behind the read's window in one transfer:
// a part slower than the window gets the fetch while busy, and says so.
TEST(PlantedBusyVector, AFetchBehindTheWindowReachesABusyPart)
{
    testing::UsbTarget usb("CY8C22113");
    usb.part().setBusyTime(sim::srom::kReadBlock, {100'000.0});
    usb.plugIn();
    usb.programmer.identifyTarget();
    IsspEngine& engine = usb.programmer.engine();
    engine.LoadVector(SET_BLOCK);
    engine.AppendVector(VERIFY_SETUP);
    engine.AppendZeros(kReadWindowClocks);
    engine.AppendVector(READ_RETURN_CODE);
    engine.SendVectors();
    EXPECT_GT(usb.part().bitsWhileBusy(), 0);
    usb.part().forgetWireViolations(); // counted above
}

TEST(PlantedBusyVector, TheReadsFetchWaitsForTheEnd)
{
    testing::UsbTarget usb("CY8C22113");
    usb.part().setBusyTime(sim::srom::kReadBlock, {100'000.0});
    for (size_t i = 0; i < 64; ++i)
        usb.part().flash()[i] = static_cast<uint8_t>(i * 3 + 1);
    usb.plugIn();
    usb.programmer.identifyTarget();
    const std::vector<BatchedRead> reads = ReadBlocks(usb.programmer.engine(), 0, 1, kReadCompletionLimitUs);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(reads[0].ended);
    EXPECT_EQ(reads[0].fetched.returnCode, 0x00);
    EXPECT_TRUE(std::equal(reads[0].fetched.data.begin(), reads[0].fetched.data.end(), usb.part().flash().begin()));
    EXPECT_EQ(usb.part().bitsWhileBusy(), 0);
}

} // namespace
} // namespace vendrix
