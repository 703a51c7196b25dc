// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli, the binary a user runs, on the real libusb path: CH341A
// bridges behind mocked device nodes answer its usbdevfs ioctls from the
// USB-level emulator and the simulated PSoC 1.

#include "designer_files.h"
#include "image_test_support.h"
#include "link/usb/bridge_lock.h"
#include "link/usb/usb_transport.h"
#include "mock_node/child_program.h"
#include "mock_node/mock_node_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace vendrix::testing {
namespace {

using namespace std::chrono_literals;

// Generous: a hang is what these bounds catch, not slowness.
constexpr auto kBound = 120s;

ChildResult Cli(const std::vector<std::string>& arguments, std::chrono::seconds bound = kBound)
{
    return RunChild(VENDRIX_CLI_PATH, arguments, bound);
}

// The exit status and everything printed, for failure messages.
std::string Shown(const ChildResult& r) { return "exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err; }

// Elapsed times differ from run to run.
std::string WithoutTimes(const std::string& out)
{
    return std::regex_replace(out, std::regex(R"(\([0-9]+\.[0-9] s\.\))"), "(T s.)");
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

TEST_F(MockNode, DevicesListsEveryBridgeInBusOrderAndSkipsOtherChips)
{
    bus->addBridge("CY8C21434");
    bus->addOtherChip(kCh341SerialProductId);
    bus->addBridge("CY8C29466");
    const auto run = Cli({"devices"});
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(run.out, "CH341A bridges (1A86:5512) in bus order; --device N picks one:\n"
                       "  0: bus 001 address 002: can be opened\n"
                       "  1: bus 001 address 004: can be opened\n");
}

TEST_F(MockNode, DeviceOptionPicksTheBridgeInBusOrder)
{
    bus->addBridge("CY8C21434");
    bus->addBridge("CY8C29466");
    const struct {
        const char* device;
        const char* output;
        int exitCode;
    } cases[] = {{"0", "CY8C21434 (8K)\nReady\n", 0},
                 {"1", "CY8C29466 (32K)\nReady\n", 0},
                 {"2", "Programmer not found.\n", 1}};
    for (const auto& c : cases) {
        const auto run = Cli({"--device", c.device, "identify"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.device << ": " << Shown(run);
        EXPECT_EQ(run.out, c.output) << c.device;
    }
}

TEST_F(MockNode, NoBridgeAndAChipInSerialModeOnlyAreNoProgrammer)
{
    bus->addOtherChip(kCh341SerialProductId);
    const auto devices = Cli({"devices"});
    EXPECT_EQ(devices.out, "No CH341A bridge found.\n") << Shown(devices);
    const auto identify = Cli({"identify"});
    EXPECT_EQ(identify.exitCode, 1);
    EXPECT_EQ(identify.out, "Programmer not found.\n");
    EXPECT_NE(identify.err.find(kUsbNoBridge), std::string::npos) << identify.err;
}

// A 2 KB image in the PSoC Designer layout, every block write protected.
std::string MadeHex(const ScratchFolder& folder)
{
    const std::string path = folder.file("made.hex");
    WriteFile(path, DesignerHex(DesignerCode(2048, 1500), EntriesFor(DesignerBlockCodes(2)), "\r\n"));
    return path;
}

// Every target command gives over USB what the call-level simulated programmer
// gives. The smallest part keeps the runs short: every poll is a round trip.
class MockNodeChains : public MockNode, public ::testing::WithParamInterface<const char*> {};

TEST_P(MockNodeChains, PrintAndExitAsOnTheCallLevelSimulator)
{
    const char* part = "CY8C22113";
    ScratchFolder folder;
    const auto line = Words(std::regex_replace(std::string(GetParam()), std::regex("HEX"), MadeHex(folder)));

    bus->addBridge(part);
    const auto overUsb = Cli(line);
    auto simulated = line;
    simulated.insert(simulated.begin(), {"--simulate", part});
    const auto onSimulator = Cli(simulated);

    EXPECT_EQ(overUsb.exitCode, onSimulator.exitCode) << Shown(overUsb);
    EXPECT_EQ(WithoutTimes(overUsb.out), WithoutTimes(onSimulator.out));
    EXPECT_NE(overUsb.out.find("CY8C22113 (2K)"), std::string::npos) << overUsb.out;
}

INSTANTIATE_TEST_SUITE_P(Commands, MockNodeChains,
                         ::testing::Values("load HEX program verify checksum", "load HEX secure erase read",
                                           // the read meets the blocks secure protected
                                           "load HEX secure identify read"));

TEST_F(MockNode, BoundKernelDriverIsDetachedAndNotReattachedAtExit)
{
    bus->addBridge("CY8C21434");
    bus->bindKernelDriver(0);
    const auto run = Cli({"identify"});
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(run.out, "CY8C21434 (8K)\nReady\n");
    EXPECT_FALSE(bus->node(0).kernelDriverBound());
    EXPECT_EQ(bus->node(0).kernelDriverAttachRequests(), 0);
    EXPECT_FALSE(bus->node(0).interfaceClaimed()); // given back at exit
}

TEST_F(MockNode, UnprivilegedUserIsToldToInstallTheUdevRule)
{
    if (const std::string why = WhyNoUnprivilegedChild(); !why.empty())
        GTEST_SKIP() << why;
    bus->addBridge("CY8C21434");
    bus->makeRootOnly(0);

    const auto identify = RunChild(VENDRIX_CLI_PATH, {"identify"}, kBound, true);
    EXPECT_EQ(identify.exitCode, 1) << Shown(identify);
    EXPECT_EQ(identify.out, "Programmer not found.\n");
    EXPECT_EQ(identify.err, std::string("vendrix-cli: ") + kUsbPermissionDenied + "\n");

    const auto devices = RunChild(VENDRIX_CLI_PATH, {"devices"}, kBound, true);
    EXPECT_EQ(devices.exitCode, 0) << Shown(devices);
    EXPECT_NE(devices.out.find(std::string("  0: bus 001 address 002: ") + kUsbPermissionDenied), std::string::npos)
        << devices.out;
}

// A bridge another program holds (a window, a second vendrix-cli) is left
// alone and said to be in use; once let go, it is ours again.
TEST_F(MockNode, BridgeHeldByAnotherProgramIsLeftAlone)
{
    bus->addBridge("CY8C21434");
    auto otherProgram = std::make_unique<BridgeLockFile>(BridgeLockPath(DefaultBridgeLockDirectory(), 1, 2));
    ASSERT_TRUE(otherProgram->acquire());
    const int transfersBefore = bus->node(0).transfersDone();

    const auto held = Cli({"identify"});
    EXPECT_EQ(held.exitCode, 1) << Shown(held);
    EXPECT_EQ(held.out, "Programmer not found.\n");
    EXPECT_EQ(held.err, std::string("vendrix-cli: ") + kUsbBusy + "\n");
    EXPECT_EQ(bus->node(0).transfersDone(), transfersBefore); // not a packet sent
    EXPECT_FALSE(bus->node(0).interfaceClaimed());

    otherProgram.reset();
    const auto free = Cli({"identify"});
    EXPECT_EQ(free.exitCode, 0) << Shown(free);
    EXPECT_EQ(free.out, "CY8C21434 (8K)\nReady\n");
}

// Waits until the bridge has carried `transfers` more transfers, or the child ended.
bool WaitForTransfers(MockCh341Node& node, ChildProgram& child, int transfers)
{
    const int goal = node.transfersDone() + transfers;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (node.transfersDone() < goal && child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return node.transfersDone() >= goal;
}

TEST_F(MockNode, UnplugInTheMiddleOfProgramFailsWithoutHangAndReplugWorks)
{
    ScratchFolder folder;
    bus->addBridge("CY8C22113");
    ChildProgram program(VENDRIX_CLI_PATH, {"load", MadeHex(folder), "program"});
    // Into the blocks: the waits read the pins as fast as the host goes, so
    // the counts move with its speed. Here the identifications and the erase
    // take about 180 transfers and the run about 1,300; a host that reads the
    // pins once a millisecond would take about 35 and 420.
    ASSERT_TRUE(WaitForTransfers(bus->node(0), program, 300)) << "the program run ended early";
    bus->unplug(0);
    const auto run = program.finish(60s);
    EXPECT_FALSE(run.timedOut) << Shown(run);
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_NE(run.out.find("  Process failed. Try again"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("bytes written"), std::string::npos) << run.out;

    bus->plugIn(0);
    const auto again = Cli({"identify"});
    EXPECT_EQ(again.exitCode, 0) << Shown(again);
    EXPECT_EQ(again.out, "CY8C22113 (2K)\nReady\n");
}

TEST_F(MockNode, BridgeThatStopsAnsweringFailsWithinTheTimeOut)
{
    bus->addBridge("CY8C22113");
    ChildProgram identify(VENDRIX_CLI_PATH, {"identify"});
    ASSERT_TRUE(WaitForTransfers(bus->node(0), identify, 5)) << "identification ended early";
    bus->setAnswering(0, false);
    const auto silentFrom = std::chrono::steady_clock::now();
    const auto run = identify.finish(60s);
    const double silentSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - silentFrom).count();
    EXPECT_FALSE(run.timedOut) << Shown(run);
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    // The failed transfer is named; the release tried after it failed too.
    static const std::regex told("  Device not found \nCheck the target again\n"
                                 "USB transfer failed: [A-Za-z0-9_ -]+ timed out\\.\n"
                                 "The target could not be released: pin release timed out\\.\n");
    EXPECT_TRUE(std::regex_match(run.out, told)) << Shown(run);
    // The failed calls each waited out the transfer time-out (1 s), no longer.
    EXPECT_GE(silentSeconds, 1.0);
    EXPECT_LT(silentSeconds, 30.0);
}

} // namespace
} // namespace vendrix::testing
