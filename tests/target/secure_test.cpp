// SPDX-License-Identifier: GPL-3.0-or-later
// Secure through the real engine on the simulated bridge and part.

#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vendrix {
namespace {

using sim::BusyTime;
using sim::Protection;

// ---- Secure ----

struct SecureCase {
    const char* part;
    // Bytes of protection data; each holds the modes of four blocks, two bits apiece.
    int securityCount;
    int protectCalls;
    int protectedBlocks; // blocks set to W (all image bytes are FF)
};

class SecureCases : public TargetCommands, public ::testing::WithParamInterface<SecureCase> {};

TEST_P(SecureCases, WritesTheBanksThatHoldProtectionData)
{
    const SecureCase c = GetParam();
    use(c.part);
    Image image;
    image.SecurityCount = c.securityCount;
    // The whole buffer is filled, so only SecurityCount can limit how many blocks become W.
    std::fill(image.SecurityBuffer.begin(), image.SecurityBuffer.end(), uint8_t{0xFF});
    part().clearSromCalls();
    ASSERT_EQ(programmer().secure(image), TargetResult::Done);
    EXPECT_EQ(status().statusText(), "Device is protected.");
    EXPECT_EQ(sromCalls(0x04), c.protectCalls);
    // 1024 / 64 = 16 blocks per KB.
    const int blocks = part().part().flashSizeKB * 16;
    for (int b = 0; b < blocks; ++b)
        ASSERT_EQ(part().protection(b), b < c.protectedBlocks ? Protection::W : Protection::U) << "block " << b;
}

// On the CY8C29466 a bank's 128 blocks take 32 bytes, so 40 bytes fill bank 0 and reach 32 blocks
// into bank 1: two calls, 160 blocks. The count of 1000 exceeds the 16 bytes that 64 blocks need
// and must be cut to the part's size.
INSTANTIATE_TEST_SUITE_P(Cases, SecureCases,
                         ::testing::Values(SecureCase{"CY8C27443", 64, 1, 256}, SecureCase{"CY8C29466", 128, 4, 512},
                                           SecureCase{"CY8C29466", 32, 1, 128}, SecureCase{"CY8C29466", 40, 2, 160},
                                           SecureCase{"CY8C24423", 10, 1, 40}, SecureCase{"CY8C24423", 1000, 1, 64}));

TEST_F(TargetCommands, SecureFailureStopsAtThatBank)
{
    use("CY8C29466");
    // 600 ms outlasts the wait for the protect call, 0x04. The failure text is the general line
    // alone, with no block named as there is for a write.
    part().setBusyTime(0x04, BusyTime{600'000.0});
    Image image;
    image.SecurityCount = 128;
    EXPECT_EQ(programmer().secure(image), TargetResult::Failed);
    EXPECT_EQ(status().statusText(), "  Process failed. Try again");
}

TEST_F(TargetCommands, ModesArePassedAsTheyStand)
{
    use("CY8C24423");
    Image image;
    image.SecurityCount = 1;
    // In binary 11 10 01 00, read from the lowest pair up: block 0 takes 00, block 3 takes 11.
    image.SecurityBuffer[0] = 0xE4; // blocks 0..3: U F R W
    ASSERT_EQ(programmer().secure(image), TargetResult::Done);
    EXPECT_EQ(part().protection(0), Protection::U);
    EXPECT_EQ(part().protection(1), Protection::F);
    EXPECT_EQ(part().protection(2), Protection::R);
    EXPECT_EQ(part().protection(3), Protection::W);
}

} // namespace
} // namespace vendrix
