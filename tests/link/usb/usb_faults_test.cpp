// SPDX-License-Identifier: GPL-3.0-or-later
// A bridge that vanishes, answers short, never answers, or cannot be opened:
// every command ends with the usual failure texts and result, never hangs.

#include "cli/command_registry.h"
#include "cli/session.h"
#include "usb_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace vendrix {
namespace {

using sim::UsbAccess;
using sim::UsbFault;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::UsbTarget;

// Plants faults in an emulated USB bridge and compares what the programmer then reports. Each
// parameterized case first programs a known image, then injects one fault, runs one command, and
// checks its result and the first two status lines. With the faults cleared, it checks that a
// vanished bridge cannot be reopened, or that one still attached works again. The remaining tests
// refuse access at open, and run commands through a command-line session that shares the same
// emulator.
std::unique_ptr<Image> Pattern(int32_t size)
{
    auto image = std::make_unique<Image>();
    // Mixing in i >> 6 makes each 64-byte stretch of a 4096-byte image start differently: byte 64
    // is 0x41 and byte 256 is 0x04, where the low byte of i alone would repeat 0x00.
    for (int32_t i = 0; i < size; ++i)
        image->CodeBuffer[i] = static_cast<uint8_t>(i ^ (i >> 6));
    image->CodeCount = size;
    return image;
}

enum class Command { Identify, Program, Verify, Checksum };

struct FaultCase {
    const char* name;
    UsbFault fault;
    int afterTransfers; // counted from the start of the command
    int times;          // reply faults: how many replying transfers in a row
    Command command;
    TargetResult expected;
    const char* firstLine;
    const char* reasonLine;
};

TargetResult RunCommand(Programmer& p, Command c, Image& image)
{
    switch (c) {
    case Command::Identify: return p.checkAgain();
    case Command::Program: return p.program(image);
    // readOrVerify serves both reading and verifying, so the mode must be set before the call.
    case Command::Verify: p.VerifyMode = 1; return p.readOrVerify(image);
    case Command::Checksum: return p.deviceChecksum(image);
    }
    return TargetResult::Done;
}

class UsbFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UsbFaults, CommandFailsWithTheUsualTexts)
{
    const FaultCase& c = GetParam();
    UsbTarget t("CY8C24423");
    t.plugIn();
    auto image = Pattern(4096);
    // The part holds the image before any fault exists, so a later verify or checksum has matching
    // contents and only the fault can make it fail.
    ASSERT_EQ(t.programmer.program(*image), TargetResult::Done);

    // Injected after the setup, so the transfers of plugIn and program do not use up the count.
    t.emulator->injectFault(c.fault, c.afterTransfers, c.times);
    EXPECT_EQ(RunCommand(t.programmer, c.command, *image), c.expected);
    // Stops here when a line is missing, because the next two checks index the list.
    ASSERT_GE(t.status.statusLines().size(), 2u);
    EXPECT_EQ(t.status.statusLines()[0], c.firstLine);
    EXPECT_EQ(t.status.statusLines()[1], c.reasonLine);

    // A case with 1000 repeats can end its command with some left over, which would fail the
    // recovery check below.
    t.emulator->clearFaults();
    if (c.fault == UsbFault::Vanish) {
        t.ch341.CH341CloseDevice();
        EXPECT_EQ(t.ch341.CH341OpenDevice(), kCh341NoDevice);
        EXPECT_EQ(t.ch341.lastOpenError().text, kUsbNoBridge);
        // The failed open must not leave the bridge claimed.
        EXPECT_FALSE(t.emulator->claimed(0));
    } else {
        // The bridge is still there: the next command works again.
        EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done) << t.status.statusText();
        EXPECT_EQ(t.status.deviceName(), "CY8C24423 (4K)");
    }
}

// The transfer counts decide which step fails, and the reason line names that step: 3 transfers
// into identify is still INITIALIZE_1, while 300 into program is a pin read. A change in how
// commands are split into transfers can therefore change the expected text.
INSTANTIATE_TEST_SUITE_P(
    Faults, UsbFaults,
    ::testing::Values(
        FaultCase{"VanishDuringProgram", UsbFault::Vanish, 300, 1, Command::Program, TargetResult::Failed,
                  kProcessFailed, "USB transfer failed: pin read lost the bridge."},
        FaultCase{"VanishDuringIdentify", UsbFault::Vanish, 3, 1, Command::Identify, TargetResult::NoDevice,
                  kCheckTargetAgain, "USB transfer failed: INITIALIZE_1 lost the bridge."},
        FaultCase{"ShortReplyDuringIdentify", UsbFault::ShortReply, 0, 1, Command::Identify, TargetResult::NoDevice,
                  kCheckTargetAgain, "USB transfer failed: INITIALIZE_1 came back short."},
        // A failed transfer is not taken for a block that did not take the line.
        FaultCase{"ShortRepliesDuringVerify", UsbFault::ShortReply, 9, 1000, Command::Verify, TargetResult::Failed,
                  kProcessFailed, "USB transfer failed: SET_BLOCK and VERIFY_SETUP came back short."},
        FaultCase{"NoRepliesDuringProgram", UsbFault::NoReply, 300, 1000, Command::Program, TargetResult::Failed,
                  kProcessFailed, "USB transfer failed: pin read timed out."},
        FaultCase{"NoReplyDuringChecksum", UsbFault::NoReply, 10, 1000, Command::Checksum, TargetResult::Failed,
                  kProcessFailed, "USB transfer failed: pin read timed out."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbOpen, PermissionDeniedIsReportedWithWhatToDo)
{
    UsbTarget t("CY8C24423");
    t.emulator->setAccess(0, UsbAccess::PermissionDenied);
    EXPECT_EQ(t.ch341.CH341OpenDevice(), kCh341NoDevice);
    EXPECT_EQ(t.ch341.lastOpenError().text,
              "CH341A found but cannot be opened: permission denied; install the udev rule, see README");
    t.emulator->setAccess(0, UsbAccess::Busy);
    EXPECT_EQ(t.ch341.CH341OpenDevice(), kCh341NoDevice);
    EXPECT_EQ(t.ch341.lastOpenError().text, kUsbBusy);
    // The same bridge opens once access is granted, so the two refused attempts left nothing
    // behind that blocks it.
    t.emulator->setAccess(0, UsbAccess::Granted);
    EXPECT_NE(t.ch341.CH341OpenDevice(), kCh341NoDevice);
}

// The command line's view: what it prints and whether the chain goes on.
class UsbCliSession : public ::testing::Test {
protected:
    UsbCliSession() : session({}, out, err)
    {
        cli::RegisterTargetCommands(registry);
        emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C24423"));
        session.bridge = std::make_unique<ChosenBridge>();
        // All three members lead to the fixture's one emulator, so access settings and faults made
        // there reach the session's commands.
        session.bridge->emulator = emulator;
        session.bridge->usb = emulator;
        session.bridge->backend = std::make_shared<UsbCh341>(emulator);
    }
    // The name must be one registered in the constructor, as the lookup result is used directly.
    cli::CommandResult run(const char* command) { return registry.find(command)->run(session, {}); }

    std::shared_ptr<sim::UsbCh341Emulator> emulator = std::make_shared<sim::UsbCh341Emulator>();
    // Declared before session, which is constructed with both streams: members are built in this
    // order and destroyed in reverse.
    std::ostringstream out, err;
    cli::CommandRegistry registry;
    cli::CliSession session;
};

TEST_F(UsbCliSession, PermissionDeniedStopsTheChainWithTheReasonOnStderr)
{
    emulator->setAccess(0, UsbAccess::PermissionDenied);
    EXPECT_EQ(run("identify"), cli::CommandResult::Failed);
    // An exact match, so the reason must not appear on standard output as well.
    EXPECT_EQ(out.str(), "Programmer not found.\n");
    EXPECT_THAT(err.str(), HasSubstr(kUsbPermissionDenied));
}

TEST_F(UsbCliSession, BridgeVanishingMidCommandFailsIt)
{
    ASSERT_EQ(run("identify"), cli::CommandResult::Ok);
    emulator->injectFault(UsbFault::Vanish, 12);
    EXPECT_EQ(run("erase"), cli::CommandResult::Failed);
    // Either text passes, so the test does not depend on which step of the erase the fault lands
    // in.
    EXPECT_THAT(out.str(), AnyOf(HasSubstr(kProcessFailed), HasSubstr(kCheckTargetAgain)));
}

} // namespace
} // namespace vendrix
