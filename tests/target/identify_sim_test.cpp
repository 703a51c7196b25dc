// SPDX-License-Identifier: GPL-3.0-or-later
// Identification through the real engine on the simulated bridge and part.

#include "target/wiring_findings.h"
#include "target/device_table.h"
#include "target/vectors.h"
#include "target_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vendrix {
namespace {

using testing::SimulatedTarget;

class IdentifyEveryPart
    : public ::testing::TestWithParam<std::tuple<const DeviceInfo*, bool /*powerOn*/, bool /*3V3*/>> {};

TEST_P(IdentifyEveryPart, NamesThePartAndLeavesItInProgrammingMode)
{
    const auto [part, powerOn, v3] = GetParam();
    SimulatedTarget t(std::string(part->name), powerOn ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres);
    t.useSupply3V3(v3);

    t.programmer.identifyTarget();
    const std::string name = std::string(part->name) + " (" + std::to_string(part->flashSizeKB) + "K)";
    EXPECT_EQ(t.programmer.profile.DeviceName, name);
    EXPECT_EQ(t.programmer.profile.FlashSizeKB, part->flashSizeKB);
    EXPECT_EQ(t.programmer.profile.BankCount, part->bankCount);
    EXPECT_EQ(t.programmer.profile.BlocksPerBank * t.programmer.profile.BankCount * 64, part->flashSizeKB * 1024);
    EXPECT_TRUE(t.part().inProgrammingMode());
    EXPECT_EQ(t.status.deviceName(), name);
    EXPECT_EQ(t.status.statusText(), "Ready");

    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done);
    EXPECT_EQ(t.status.deviceName(), name);
    EXPECT_FALSE(t.part().inProgrammingMode()); // parked: held in reset or unpowered
    EXPECT_TRUE(t.programmer.resetBox().checked());
}

std::vector<std::tuple<const DeviceInfo*, bool, bool>> AllCombinations()
{
    std::vector<std::tuple<const DeviceInfo*, bool, bool>> all;
    for (const auto& d : DeviceTable())
        for (bool powerOn : {false, true})
            for (bool v3 : {false, true})
                all.emplace_back(&d, powerOn, v3);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Parts, IdentifyEveryPart, ::testing::ValuesIn(AllCombinations()), [](const auto& info) {
    return std::string(std::get<0>(info.param)->name) + (std::get<1>(info.param) ? "_PowerOn" : "_Xres") +
           (std::get<2>(info.param) ? "_3V3" : "_5V");
});

TEST(IdentifySim, UnlistedPartGetsTheDefaultProfile)
{
    SimulatedTarget t("CY8C27443");
    t.part().setSiliconIdOverride(0x00, 0x2E);
    t.programmer.checkAgain();
    EXPECT_EQ(t.status.deviceName(), "<00101110> (16K)");
    EXPECT_EQ(t.programmer.profile.BlocksPerBank, 256);
    EXPECT_EQ(t.programmer.profile.ProgramBlockVector, &PROGRAM_BLOCK_CLK15);
}

TEST(IdentifySim, InvalidSiliconIdsAreNoPart)
{
    for (auto [b1, b2] : {std::pair<uint8_t, uint8_t>{0x00, 0x00}, {0x01, 0x0B}, {0xFF, 0xFF}}) {
        SimulatedTarget t("CY8C27443");
        t.part().setSiliconIdOverride(b1, b2);
        EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
        EXPECT_EQ(t.status.deviceName(), "  Device not found ");
        EXPECT_EQ(t.status.statusText(), std::string("Check the target again\n") + FindingText(Finding::NoSiliconId));
        EXPECT_EQ(t.programmer.profile.FlashSizeKB, 0);
    }
}

TEST(IdentifySim, BridgeWithoutTargetIsNoPart)
{
    for (auto wiring : {sim::D0Wiring::Xres, sim::D0Wiring::SupplySwitch}) {
        SimulatedTarget t("", wiring);
        EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
        EXPECT_EQ(t.status.deviceName(), "  Device not found ");
        EXPECT_EQ(t.status.statusText(),
                  std::string("Check the target again\n") + FindingText(Finding::NoAnswerOnSdata));
    }
}

TEST(IdentifySim, XresModeOnAPowerSwitchedBoardFindsNoPart)
{
    // Without the wait for the ready signal the part is still starting when
    // the entry vector arrives.
    SimulatedTarget t("CY8C27443", sim::D0Wiring::SupplySwitch);
    t.programmer.settings.powerOnReset = false;
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
}

struct SilentVector {
    const char* name;
    uint8_t function;
    std::optional<uint8_t> table;
    size_t sromCallsRun; // calls that ran before the silent one
    Finding reason;      // the line after "Check the target again"
};

class TargetStopsAnswering : public ::testing::TestWithParam<SilentVector> {};

TEST_P(TargetStopsAnswering, IdentificationFailsAtThatVector)
{
    const SilentVector c = GetParam();
    SimulatedTarget t("CY8C29466");
    t.part().refuseSromCall(c.function, c.table);
    t.part().clearSromCalls();
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);
    EXPECT_EQ(t.status.deviceName(), "  Device not found ");
    EXPECT_EQ(t.status.statusText(), std::string("Check the target again\n") + FindingText(c.reason));
    size_t ran = 0;
    for (const auto& call : t.part().sromCalls())
        ran += call.ran ? 1 : 0;
    EXPECT_EQ(ran, c.sromCallsRun);
    EXPECT_EQ(t.part().sromCalls().back().function, c.function); // nothing was sent after it
}

INSTANTIATE_TEST_SUITE_P(Vectors, TargetStopsAnswering,
                         ::testing::Values(SilentVector{"INITIALIZE_1", 0x09, {}, 0, Finding::NoAnswerOnSdata},
                                           SilentVector{"INITIALIZE_2", 0x06, 0x01, 1, Finding::NoAnswerInitialize2},
                                           SilentVector{"ID_SETUP", 0x06, 0x00, 2, Finding::NoAnswerIdSetup}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifySim, BridgeVanishingAtAnyPointOfEntryIsNoPartWithTheReason)
{
    // Entry makes 8 calls: the pin set-up, INITIALIZE_1's first vector as a
    // bit stream, the stream mode, the rest of it as an SPI stream, a pin
    // read for the calibration's end and three more SPI streams.
    const char* const steps[] = {"pin set-up",
                                 "INITIALIZE_1",
                                 "stream mode",
                                 "INITIALIZE_1",
                                 "pin read",
                                 "INITIALIZE_2",
                                 "INITIALIZE_3_BANDGAP_5V, INITIALIZE_3_5V and ID_SETUP",
                                 "READ_ID_WORD"};
    for (int n = 0; n < 8; ++n) {
        SimulatedTarget t("CY8C27443");
        t.bridge->vanishAfterCalls(n);
        EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice) << "vanished after " << n << " calls";
        EXPECT_EQ(t.status.statusText(), std::string("Check the target again\nUSB transfer failed: ") + steps[n] +
                                             " lost the bridge.\n"
                                             "The target could not be released: pin release lost the bridge.");
    }
}

} // namespace
} // namespace vendrix
