// SPDX-License-Identifier: GPL-3.0-or-later
// The line after "Check the target again" that says why no part was found,
// from what entry saw; and target entry repeated with EntryRetries.

#include "link/forwarding_backend.h"
#include "sim/board/wiring_fault.h"
#include "target/wiring_findings.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vendrix {
namespace {

using sim::WiringFault;
using testing::SimulatedTarget;

struct ReasonCase {
    const char* name;
    WiringFault fault;
    sim::D0Wiring wiring;
    const char* reason;
};

const ReasonCase kReasons[] = {
    {"SclkOpen", WiringFault::SclkOpen, sim::D0Wiring::Xres,
     "No answer on SDATA after Initialize-1: check the SDATA and SCLK wires and the 1 kΩ resistor."},
    {"SdataOpenPowerOn", WiringFault::SdataOpen, sim::D0Wiring::SupplySwitch,
     "No answer on SDATA after Initialize-1: check the SDATA and SCLK wires and the 1 kΩ resistor."},
    {"Answers3V3Only", WiringFault::Answers3V3Only, sim::D0Wiring::Xres, FindingText(Finding::NoAnswerIdSetup)},
};

class NoDeviceReasonTable : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(NoDeviceReasonTable, FollowsTheUnchangedFirstLines)
{
    SimulatedTarget t("CY8C27443", GetParam().wiring);
    t.bridge->setWiringFault(GetParam().fault);
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
    EXPECT_EQ(t.status.deviceName(), "  Device not found ");
    EXPECT_THAT(t.status.statusLines(), ::testing::ElementsAre("Check the target again", GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Faults, NoDeviceReasonTable, ::testing::ValuesIn(kReasons),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoDeviceReasonLine, APartThatNeverGetsReadyIsNamedInPowerOnMode)
{
    SimulatedTarget t("CY8C27443", sim::D0Wiring::SupplySwitch);
    t.part().setPowerUpTiming(100.0, 1'000'000.0); // SDATA high for a second
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
    EXPECT_THAT(t.status.statusLines(),
                ::testing::ElementsAre("Check the target again", FindingText(Finding::NeverReady)));
}

TEST(NoDeviceReasonLine, NoneWhenABridgeTransferFailed)
{
    SimulatedTarget t("CY8C27443");
    t.bridge->vanishAfterCalls(2);
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
    EXPECT_EQ(t.status.statusLines().front(), "Check the target again");
    const std::string wiringReason = vendrix::NoDeviceReason(t.programmer.lastEntry);
    for (size_t i = 1; i < t.status.statusLines().size(); ++i)
        EXPECT_NE(t.status.statusLines()[i], wiringReason);
}

TEST(NoDeviceReasonLine, NoneWhenThePartIsFound)
{
    SimulatedTarget t("CY8C27443");
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done);
    EXPECT_THAT(t.status.statusLines(), ::testing::ElementsAre("Ready"));
}

// The part is plugged onto the board as the n-th entry starts (each entry
// begins with CH341Set_D5_D0 holding the part in reset).
class PartArrivesAtEntry : public ForwardingBackend {
public:
    PartArrivesAtEntry(std::shared_ptr<sim::SimulatedCh341> board, int entry)
        : ForwardingBackend(board), board_(std::move(board)), arrivesAt_(entry)
    {
    }

protected:
    void beforeCall(BridgeCall call, ULONG) override
    {
        if (call == BridgeCall::SetD5D0 && ++entries_ == arrivesAt_)
            board_->attach(sim::SimulatedPsoc1::forPart("CY8C27443"));
    }

private:
    std::shared_ptr<sim::SimulatedCh341> board_;
    int arrivesAt_;
    int entries_ = 0;
};

struct RetryCase {
    int retries;
    int arrivesAt;
    TargetResult result;
    int tries;
};

class EntryRetries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(EntryRetries, RepeatEntryUntilThePartAnswers)
{
    const RetryCase& c = GetParam();
    SimulatedTarget t("");
    t.ch341 = Ch341Bridge(std::make_shared<PartArrivesAtEntry>(t.bridge, c.arrivesAt));
    ASSERT_NE(t.ch341.CH341OpenDevice(), kCh341NoDevice);
    t.programmer.EntryRetries = c.retries;
    EXPECT_EQ(t.programmer.checkAgain(), c.result);
    EXPECT_EQ(t.programmer.lastEntry.tries, c.tries);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryRetries,
                         ::testing::Values(RetryCase{0, 1, TargetResult::Done, 1},
                                           RetryCase{0, 2, TargetResult::NoDevice, 1},
                                           RetryCase{2, 2, TargetResult::Done, 2},
                                           RetryCase{2, 3, TargetResult::Done, 3},
                                           RetryCase{2, 4, TargetResult::NoDevice, 3}));

} // namespace
} // namespace vendrix
