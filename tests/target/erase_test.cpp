// SPDX-License-Identifier: GPL-3.0-or-later
// Erase through the real engine on the simulated bridge and part.

#include "target/wiring_findings.h"
#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace vendrix {
namespace {

using sim::BusyTime;
using sim::kNever;
using sim::Protection;
using testing::SimulatedTarget;

// ---- Erase ----

class EraseCompletion : public TargetCommands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(EraseCompletion, ErasesWhenTheFunctionEndsInTime)
{
    use("CY8C27443");
    std::fill(flash().begin(), flash().end(), uint8_t{0x5A});
    part().setProtection(3, Protection::W);
    part().setBusyTime(0x05, BusyTime{GetParam().busyUs});
    EXPECT_EQ(programmer().erase(), GetParam().result);
    EXPECT_EQ(status().deviceName(), "CY8C27443 (16K)");
    if (GetParam().result == TargetResult::Done) {
        EXPECT_EQ(status().statusText(), "Target erased!");
        EXPECT_EQ(flash()[100], 0x00);
        EXPECT_EQ(part().protection(3), Protection::U);
    } else {
        EXPECT_EQ(status().statusText(), "  Process failed. Try again");
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, EraseCompletion,
                         ::testing::Values(BusyCase{95'000.0, TargetResult::Done},
                                           BusyCase{200'000.0, TargetResult::Done},
                                           BusyCase{501'022.0, TargetResult::Done},
                                           BusyCase{501'023.0, TargetResult::Failed},
                                           BusyCase{kNever, TargetResult::Failed}));

TEST_F(TargetCommands, EraseWithoutATargetSendsNoEraseAndLeavesTheImage)
{
    target = std::make_unique<SimulatedTarget>("");
    EXPECT_EQ(programmer().erase(), TargetResult::NoDevice);
    EXPECT_EQ(status().deviceName(), "  Device not found ");
    EXPECT_EQ(status().statusText(), std::string("Check the target again\n") + FindingText(Finding::NoAnswerOnSdata));
}

} // namespace
} // namespace vendrix
