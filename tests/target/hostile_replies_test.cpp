// SPDX-License-Identifier: GPL-3.0-or-later
// Replies that are not the replies of what was sent (packets swapped,
// duplicated or shifted, a reply after its time-out, a reply to an OUT the
// chip never saw, one flipped sample) never become a result: at every
// transfer of every command, the command either ends as failed with a
// reason, or succeeds with the part holding (or having given) what it says.

#include "transient_usb_fault.h"

#include "testkit/command_run.h"
#include "testkit/hostile_replies.h"

#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace vendrix {
namespace {

using testing::Command;

constexpr const char* kPart = "CY8C21123";

// Emulator, hostile bus, back end and programmer, with the bridge plugged
// in and the target parked, as the window leaves them.
struct HostileBoard {
    HostileBoard()
        : emulator(std::make_shared<sim::UsbCh341Emulator>()), bus(std::make_shared<HostileReplies>(emulator)),
          bridge(std::make_shared<UsbCh341>(bus)), ch341(bridge), programmer(ch341, status)
    {
        emulator->addBoard(sim::SimulatedPsoc1::forPart(kPart));
        chip().setBusyEnd(sim::BusyEnd::Shortest);
        testing::FillWithPattern(chip());
        EXPECT_NE(ch341.CH341OpenDevice(), kCh341NoDevice);
        programmer.park();
    }
    sim::SimulatedPsoc1& chip() { return *emulator->target(0); }

    std::shared_ptr<sim::UsbCh341Emulator> emulator;
    std::shared_ptr<HostileReplies> bus;
    std::shared_ptr<UsbCh341> bridge;
    Ch341Bridge ch341;
    StatusLog status;
    Programmer programmer;
};

struct Outcome {
    TargetResult result;
    std::string problem;
    bool struck;
    bool echoFailed; // ended with the line that names a reply not echoing what was sent
};

bool EndsWithEchoLine(const StatusLog& status)
{
    const std::string start = "USB transfer failed: the reply of ";
    const std::string end = " does not echo what was sent: check SDATA and its resistor.";
    const auto& lines = status.statusLines();
    return !lines.empty() && lines.back().rfind(start, 0) == 0 && lines.back().size() > end.size() &&
           lines.back().compare(lines.back().size() - end.size(), end.size(), end) == 0;
}

// The command on a fresh board, with `kind` at transfer `index` (-1: none).
Outcome RunWith(Command command, HostileReply kind, long index, unsigned pick, long* transfers = nullptr)
{
    HostileBoard b;
    const auto before = b.chip().flash();
    auto image = std::make_unique<Image>();
    testing::SetUpImage(command, *image, before, 200);
    if (index >= 0)
        b.bus->arm(kind, index, pick);
    const long first = b.bus->transfers();
    const TargetResult result = testing::RunCommand(command, b.programmer, *image);
    if (transfers)
        *transfers = b.bus->transfers() - first;
    std::string problem = testing::OutcomeProblem(command, result, b.status, b.chip(), *image, before);
    if (!b.chip().undocumentedWrites().empty())
        problem += " flash written with undocumented values";
    if (!b.emulator->violations().empty())
        problem += " the emulated chip rejected a packet";
    return {result, problem, b.bus->struck(), EndsWithEchoLine(b.status)};
}

struct SweepCase {
    Command command;
    HostileReply kind;
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << testing::CommandName(c.command) << ", reply " << HostileReplyName(c.kind);
}

std::vector<SweepCase> SweepCases()
{
    std::vector<SweepCase> cases;
    for (Command command : testing::kCommands)
        for (HostileReply kind : kHostileReplies)
            cases.push_back({command, kind});
    return cases;
}

class ForeignReply : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ForeignReply, AtEveryTransferNeverBecomesAResult)
{
    const SweepCase c = GetParam();
    long transfers = 0;
    const Outcome clean = RunWith(c.command, c.kind, -1, 0, &transfers);
    ASSERT_EQ(clean.result, TargetResult::Done) << clean.problem;
    ASSERT_GT(transfers, 2);
    int struck = 0;
    int echoFailures = 0;
    for (long k = 0; k < transfers; ++k) {
        for (unsigned pick : {0u, 5u, 77u}) {
            const Outcome o = RunWith(c.command, c.kind, k, pick * 131u + static_cast<unsigned>(k));
            struck += o.struck ? 1 : 0;
            echoFailures += o.echoFailed ? 1 : 0;
            EXPECT_EQ(o.problem, "") << "at transfer " << k << " of " << transfers << ", pick " << pick;
        }
    }
    EXPECT_GT(struck, 0) << "no transfer was struck: the case tests nothing";
    // Packets of the right size out of place carry clocks the host drove
    // otherwise: the echo names them. (A shifted reply mostly fails its
    // length first, one after its time-out at the time-out.)
    if (c.kind == HostileReply::Swapped || c.kind == HostileReply::Duplicated) {
        EXPECT_GT(echoFailures, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Target, ForeignReply, ::testing::ValuesIn(SweepCases()), [](const auto& info) {
    std::string name = std::string(testing::CommandName(info.param.command)) + "_" + HostileReplyName(info.param.kind);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// The set-up made when the bridge is plugged in (pins released, stream
// mode) fails at one of its transfers: the bridge's state is then unknown,
// and the next command sets it up again or fails saying why.
struct SetUpCase {
    Command command;
    testing::TransientFault fault;
};

void PrintTo(const SetUpCase& c, std::ostream* os)
{
    *os << testing::CommandName(c.command) << " after " << testing::TransientFaultName(c.fault);
}

std::vector<SetUpCase> SetUpCases()
{
    std::vector<SetUpCase> cases;
    for (Command command : testing::kCommands)
        // The set-up's transfers have no replies to lose or cut short.
        for (testing::TransientFault fault :
             {testing::TransientFault::TimeoutUnsent, testing::TransientFault::TimeoutReplyLost,
              testing::TransientFault::Stall})
            cases.push_back({command, fault});
    return cases;
}

class FailedSetUpAtPlugIn : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(FailedSetUpAtPlugIn, NextCommandRunsOnASetUpBridgeOrFails)
{
    const SetUpCase c = GetParam();
    for (long k = 0; k < 3; ++k) {
        SCOPED_TRACE("set-up transfer " + std::to_string(k));
        auto emulator = std::make_shared<sim::UsbCh341Emulator>();
        auto fault = std::make_shared<testing::TransientUsbFault>(emulator);
        auto bridge = std::make_shared<UsbCh341>(fault);
        Ch341Bridge ch341(bridge);
        StatusLog status;
        Programmer programmer(ch341, status);
        emulator->addBoard(sim::SimulatedPsoc1::forPart(kPart));
        auto& chip = *emulator->target(0);
        testing::FillWithPattern(chip);
        ASSERT_NE(ch341.CH341OpenDevice(), kCh341NoDevice);
        fault->arm(c.fault, k);
        programmer.park();
        ASSERT_GE(fault->firedAt(), 0) << "the set-up has fewer transfers";

        const auto before = chip.flash();
        auto image = std::make_unique<Image>();
        testing::SetUpImage(c.command, *image, before, 200);
        const TargetResult result = testing::RunCommand(c.command, programmer, *image);
        EXPECT_EQ(testing::OutcomeProblem(c.command, result, status, chip, *image, before), "");
        EXPECT_EQ(result, TargetResult::Done) << status.statusText();
        EXPECT_TRUE(emulator->violations().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Target, FailedSetUpAtPlugIn, ::testing::ValuesIn(SetUpCases()), [](const auto& info) {
    std::string name = std::string(testing::CommandName(info.param.command)) + "_" +
                       testing::TransientFaultName(info.param.fault);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace
} // namespace vendrix
