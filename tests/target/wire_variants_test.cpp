// SPDX-License-Identifier: GPL-3.0-or-later
// Parts that real silicon may be, each on both wires over the USB emulator
// with random bus pauses: every command gives the right result or fails with
// a reason, never wrong data, and the part never records a broken rule of
// the wire (a bit changed with a clock edge, a vector while it was busy, a
// short reset pulse, too few zero clocks).

#include "issp/wire.h"
#include "sim/board/wiring_fault.h"
#include "sim/psoc1/srom_functions.h"
#include "testkit/command_run.h"
#include "usb_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace vendrix {
namespace {

using testing::Command;

struct Variant {
    const char* name;
    std::function<void(testing::UsbTarget&)> make;
    // Whether every command must succeed on the fast wire (the safe wire
    // must give the right result on every variant).
    bool fastWireWorks;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// The programming documents let an SROM function hold SDATA for up to 100 ms.
constexpr double kDocumentedLongestUs = 100'000.0;

const Variant kVariants[] = {
    {"AsDocumented", [](testing::UsbTarget&) {}, true},
    {"SamplesAfterTheFallingEdge", [](testing::UsbTarget& t) { t.part().setSamplesAfterFallingEdge(true); }, true},
    {"ReadBlockAtItsLongest",
     [](testing::UsbTarget& t) { t.part().setBusyTime(sim::srom::kReadBlock, {kDocumentedLongestUs}); }, true},
    {"IdSetupAtItsLongest",
     [](testing::UsbTarget& t) { t.part().setBusyTime(sim::srom::kTableRead, {kDocumentedLongestUs}); }, true},
    {"WantsFourZeroClocksAfterARead", [](testing::UsbTarget& t) { t.part().setZeroClocksAfterRead(4); }, true},
    // The SPI stream cannot let go of D5: without the resistor the host's
    // low wins over the part's busy high, and no window shows the part.
    {"NoSeriesResistor",
     [](testing::UsbTarget& t) { t.emulator->setWiringFault(0, sim::WiringFault::NoSeriesResistor); }, false},
};

const Command kVariantCommands[] = {Command::Identify, Command::Read, Command::Verify, Command::Program,
                                    Command::Checksum};

class WireVariants : public ::testing::TestWithParam<std::tuple<Variant, WireKind, Command>> {};

TEST_P(WireVariants, RightResultOrAReasonNeverWrongData)
{
    const auto& [variant, wire, command] = GetParam();
    testing::UsbTarget usb("CY8C22113"); // 2 KB: 32 blocks
    usb.emulator->setBusPauses(0.0, 1000.0, 7);
    testing::FillWithPattern(usb.part());
    variant.make(usb);
    usb.plugIn();
    usb.programmer.settings.wire = wire;

    const auto before = usb.part().flash();
    auto image = std::make_unique<Image>();
    testing::SetUpImage(command, *image, before, 1024);
    const TargetResult result = testing::RunCommand(command, usb.programmer, *image);
    EXPECT_EQ(testing::OutcomeProblem(command, result, usb.status, usb.part(), *image, before), "")
        << usb.status.statusText();
    if (wire == WireKind::Safe || variant.fastWireWorks) {
        EXPECT_EQ(result, TargetResult::Done) << usb.status.statusText();
    } else {
        EXPECT_NE(result, TargetResult::Done) << "a variant the fast wire cannot serve passed: the table is stale";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, WireVariants,
                         ::testing::Combine(::testing::ValuesIn(kVariants),
                                            ::testing::Values(WireKind::Fast, WireKind::Safe),
                                            ::testing::ValuesIn(kVariantCommands)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(WireName(std::get<1>(info.param))) + "_" +
                                    testing::CommandName(std::get<2>(info.param));
                         });

} // namespace
} // namespace vendrix
