// SPDX-License-Identifier: GPL-3.0-or-later
// The device checksum through the real engine on the simulated bridge and part.

#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vendrix {
namespace {

using sim::BusyTime;
using sim::kNever;
using ::testing::ElementsAre;

// ---- Device checksum ----

TEST_F(TargetCommands, BankChecksumsAddUpAndDropTheCarry)
{
    use("CY8C24794");                                 // two banks of 128 blocks
    std::fill_n(flash().begin(), 256, uint8_t{0xFF}); // bank 0: FF00
    flash()[8192] = 0xFF;                             // bank 1: 0200
    flash()[8193] = 0xFF;
    flash()[8194] = 0x01;
    flash()[8195] = 0x01;
    Image empty;
    ASSERT_EQ(programmer().deviceChecksum(empty), TargetResult::Done);
    EXPECT_THAT(status().statusLines(), ElementsAre("Device Checksum= 0x0100", "Buffer Checksum = 0x0000"));
}

TEST_F(TargetCommands, ChecksumHighByteComesFromF9)
{
    use("CY8C22113");
    Image empty;
    for (int i = 0; i < 0x12; ++i)
        flash()[i] = 0xFF; // 0x12 * 0xFF = 0x11EE
    flash()[0x12] = 0x46;  // + 0x46 = 0x1234
    ASSERT_EQ(programmer().deviceChecksum(empty), TargetResult::Done);
    EXPECT_EQ(status().statusLines()[0], "Device Checksum= 0x1234");
}

TEST_F(TargetCommands, ChecksumFailureShowsNoChecksum)
{
    use("CY8C29466");
    part().setBusyTime(0x07, BusyTime{kNever});
    Image empty;
    EXPECT_EQ(programmer().deviceChecksum(empty), TargetResult::Failed);
    EXPECT_EQ(status().statusText(), "  Process failed. Try again");
}

} // namespace
} // namespace vendrix
