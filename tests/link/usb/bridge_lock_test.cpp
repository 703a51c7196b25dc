// SPDX-License-Identifier: GPL-3.0-or-later
// One program at a time on a bridge: the lock file between processes and
// the USB side that takes it around each claim.

#include "link/usb/bridge_lock.h"
#include "link/usb/usb_ch341.h"
#include "sim/psoc1/simulated_psoc1.h"
#include "target/bridge_check.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace vendrix {
namespace {

// Exercises the lock file of a bridge on its own, then through the USB side that WithBridgeLocks
// puts around an emulator. Tests that take locks work in a fresh temporary directory, removed at
// their end, so they don't collide with programs using the usual lock directory. The rival for a
// lock is either a forked child, which reports through its exit code, or a second lock object in
// the same process. A claim is expected to hold the lock for as long as it holds the bridge.
struct LockDir {
    LockDir()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/vendrix-lock-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~LockDir() { std::filesystem::remove_all(path); }
    std::string file(int bus = 1, int address = 5) const { return BridgeLockPath(path, bus, address); }
    std::string path;
};

// Runs `body` in a child process; its exit code.
template <typename Body>
int InChild(Body body)
{
    const pid_t pid = ::fork();
    // _exit skips the destructors of the objects copied by the fork; a LockDir destroyed in the
    // child would delete the directory the parent still uses.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 means the child did not exit normally; it can't be mistaken for an exit code, as those
    // run from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BridgeLock, NamedByBusAndAddress)
{
    // Bus and address are padded with zeros to three digits: 1 and 5 become 001-005, while 112
    // stays as it is.
    EXPECT_EQ(BridgeLockPath("/run/user/1000", 1, 5), "/run/user/1000/vendrix-ch341a-001-005.lock");
    EXPECT_EQ(BridgeLockPath("/tmp", 3, 112), "/tmp/vendrix-ch341a-003-112.lock");
}

TEST(BridgeLock, DirectoryFromTheRuntimeDirectoryElseTmp)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv calls below may invalidate what getenv returned; after them the
    // pointer is only tested for null.
    const std::string before = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(DefaultBridgeLockDirectory(), "/run/user/4242");
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // An empty value counts as no value, the same as the unset variable below.
    EXPECT_EQ(DefaultBridgeLockDirectory(), "/tmp");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DefaultBridgeLockDirectory(), "/tmp");
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
}

TEST(BridgeLock, AnotherProcessIsRefusedWhileHeldAndTakesItAfter)
{
    LockDir dir;
    BridgeLockFile mine(dir.file());
    ASSERT_TRUE(mine.acquire());
    EXPECT_TRUE(mine.acquire()); // already ours
    // The child answers 0 when it got the lock and 1 when it was refused.
    EXPECT_EQ(InChild([&] { return BridgeLockFile(dir.file()).acquire() ? 0 : 1; }), 1);
    EXPECT_EQ(InChild([&] { return BridgeLockFile(dir.file(1, 6)).acquire() ? 0 : 1; }), 0); // another bridge
    mine.release();
    EXPECT_EQ(InChild([&] { return BridgeLockFile(dir.file()).acquire() ? 0 : 1; }), 0);
}

TEST(BridgeLock, AProgramThatDiesLetsGo)
{
    LockDir dir;
    // Exit code 0 shows that the child did hold the lock, without which the acquire below would
    // prove nothing. The lock is on the heap so that no destructor releases it before the process
    // ends.
    EXPECT_EQ(InChild([&] {
                  auto* lock = new BridgeLockFile(dir.file()); // never released: the process ends
                  return lock->acquire() ? 0 : 1;
              }),
              0);
    BridgeLockFile mine(dir.file());
    EXPECT_TRUE(mine.acquire());
}

TEST(BridgeLock, NoLockFilePossibleStopsNobody)
{
    // The folder doesn't exist, so no file can be made there, yet acquire succeeds: true does not
    // prove that a lock file exists.
    BridgeLockFile lock("/nonexistent-folder/vendrix-ch341a-001-005.lock");
    EXPECT_TRUE(lock.acquire());
}

TEST(BridgeLock, ClaimLeavesABridgeAloneThatAnotherProgramHolds)
{
    LockDir dir;
    auto emulator = std::make_shared<sim::UsbCh341Emulator>();
    emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C27443"));
    emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C29466"));
    const std::vector<UsbBridgeInfo> bridges = emulator->listBridges();
    ASSERT_EQ(bridges.size(), 2u);
    auto usb = WithBridgeLocks(emulator, dir.path);

    // A pointer, so that the reset further down can drop the lock in mid-test. The path is built
    // from the listed bus and address, and must match the one the claim uses.
    auto other = std::make_unique<BridgeLockFile>(dir.file(bridges[0].bus, bridges[0].address));
    ASSERT_TRUE(other->acquire());
    const OpenResult refused = usb->claim(0);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, kUsbBusy);
    // The refusal must leave the device itself unclaimed, not just report busy.
    EXPECT_FALSE(emulator->claimed(0));

    EXPECT_TRUE(usb->claim(1).ok); // the other bridge is free
    usb->release();

    other.reset();
    ASSERT_TRUE(usb->claim(0).ok);
    EXPECT_TRUE(emulator->claimed(0));
    // A successful claim keeps the lock until release, so another process is still refused here.
    EXPECT_EQ(InChild([&] { return BridgeLockFile(dir.file(bridges[0].bus, bridges[0].address)).acquire() ? 0 : 1; }),
              1);
    usb->release();
    EXPECT_FALSE(emulator->claimed(0));
    EXPECT_EQ(InChild([&] { return BridgeLockFile(dir.file(bridges[0].bus, bridges[0].address)).acquire() ? 0 : 1; }),
              0);
}

TEST(BridgeLock, AFailedClaimLetsGoOfTheLock)
{
    LockDir dir;
    auto emulator = std::make_shared<sim::UsbCh341Emulator>();
    emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C27443"));
    emulator->setAccess(0, sim::UsbAccess::PermissionDenied);
    const UsbBridgeInfo bridge = emulator->listBridges().at(0);
    auto usb = WithBridgeLocks(emulator, dir.path);
    EXPECT_EQ(usb->claim(0).reason, kUsbPermissionDenied);
    // usb is still alive, so it is the failed claim, not a destructor, that must have given up the
    // lock.
    BridgeLockFile other(dir.file(bridge.bus, bridge.address));
    EXPECT_TRUE(other.acquire());
}

// The program runs every real bridge through the locks: what the bus shows
// besides the bridges still gets through, so a board whose mode jumper is on
// "UART" is named as such, not as "no bridge".
TEST(BridgeLock, AChipInSerialModeIsSeenThroughTheLocks)
{
    LockDir dir;
    auto emulator = std::make_shared<sim::UsbCh341Emulator>();
    emulator->addSerialModeChip(0x7523);
    auto usb = WithBridgeLocks(emulator, dir.path);
    // The emulator has no board, only this chip, so the lock layer has to pass the list through
    // for the check below to name it.
    ASSERT_EQ(usb->listSerialModeChips().size(), 1u);
    EXPECT_EQ(usb->listSerialModeChips()[0].productId, 0x7523);
    Ch341Bridge bridge(std::make_shared<UsbCh341>(usb));
    const BridgeCheck check = CheckBridge(bridge, usb.get(), 0);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.detail.find("a CH341 in serial mode (1A86:7523"), std::string::npos) << check.detail;
}

} // namespace
} // namespace vendrix
