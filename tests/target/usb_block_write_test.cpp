// SPDX-License-Identifier: GPL-3.0-or-later
// Programs at the flash's pace over a bus that pauses between packets: each
// block's bytes, number and write call go in one transfer. The flash then
// holds the image, its last block padded with 00, whatever the part's block
// writes take; every block of the image is written once, across the bank
// edge, and the verify that follows finds the data equal.

#include "image/image.h"
#include "usb_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vendrix {
namespace {

using testing::UsbTarget;

constexpr uint8_t kWriteBlock = 0x02;
constexpr const char* kPart = "CY8C24794"; // two banks of 128 blocks
constexpr int32_t kImageBytes = 8192 + 37; // bank 0 whole, 37 bytes into bank 1

struct WriteCase {
    const char* name;
    sim::BusyEnd busy;
    double shortestPauseUs, longestPauseUs;
    uint32_t seed;
};

class BlockWritePace : public ::testing::TestWithParam<WriteCase> {};

TEST_P(BlockWritePace, FlashHoldsTheImageAndThePaddedLastBlock)
{
    const WriteCase& c = GetParam();
    UsbTarget usb(kPart);
    usb.pace(c.busy, c.shortestPauseUs, c.longestPauseUs, c.seed);
    std::fill(usb.part().flash().begin(), usb.part().flash().end(), uint8_t{0xA5});
    usb.plugIn();

    auto image = std::make_unique<Image>();
    for (int32_t i = 0; i < kImageBytes; ++i)
        image->CodeBuffer[i] = static_cast<uint8_t>(i * 13 + 1);
    image->CodeCount = kImageBytes;
    ASSERT_EQ(usb.programmer.program(*image), TargetResult::Done) << usb.status.statusText();

    const auto& flash = usb.part().flash();
    EXPECT_TRUE(std::equal(image->CodeBuffer.begin(), image->CodeBuffer.begin() + kImageBytes, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + kImageBytes, flash.end(), [](uint8_t b) { return b == 0x00; }));
    int writes = 0;
    for (const auto& call : usb.part().sromCalls()) {
        if (call.function == kWriteBlock && call.ran) {
            EXPECT_EQ(call.bank * 128 + call.blockOrTable, writes) << "blocks written in order, each once";
            ++writes;
        }
    }
    EXPECT_EQ(writes, (kImageBytes + 63) / 64);

    usb.programmer.VerifyMode = 1;
    EXPECT_EQ(usb.programmer.readOrVerify(*image), TargetResult::Done);
    // The image ends inside its last block: the verify says so too.
    EXPECT_THAT(usb.status.statusLines(),
                ::testing::ElementsAre("Data have different length.", ::testing::StartsWith("Data are equal    (")));
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, BlockWritePace,
    ::testing::Values(WriteCase{"ShortestBusyRandomPauses", sim::BusyEnd::Shortest, 0.0, 1000.0, 1},
                      WriteCase{"LongestBusyRandomPauses", sim::BusyEnd::Longest, 0.0, 1000.0, 2},
                      WriteCase{"RandomBusyRandomPauses", sim::BusyEnd::Anywhere, 0.0, 1000.0, 3},
                      WriteCase{"RandomBusyLongPauses", sim::BusyEnd::Anywhere, 1000.0, 1000.0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
