// SPDX-License-Identifier: GPL-3.0-or-later
// A bridge that cannot be opened is reported once per appearance.

#include "link/usb/libusb_transport.h"
#include "app/open_failure_notice.h"
#include "link/usb/usb_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendrix {
namespace {

struct Tick {
    bool opened;
    BridgeError why;
    std::string reported;
};

TEST(OpenFailureNotice, OncePerAppearanceAndAgainWhenTheReasonChanges)
{
    const BridgeError denied{BridgeStatus::Refused, kUsbPermissionDenied};
    const BridgeError busy{BridgeStatus::Refused, kUsbBusy};
    const BridgeError absent{BridgeStatus::Absent, kUsbNoBridge};
    const std::vector<Tick> ticks = {
        {false, absent, ""},          // nothing plugged in: no message
        {false, denied, denied.text}, // plugged in without permission: said once
        {false, denied, ""},
        {false, denied, ""},
        {false, busy, busy.text},     // now another program holds it
        {false, absent, ""},          // unplugged
        {false, denied, denied.text}, // plugged in again: said again
        {true, {}, ""},               // rule installed, opened
        {false, denied, denied.text},
        {false, {BridgeStatus::Absent, "no CH341A bridge at index 1"}, ""},
        // Absence is told by the kind, not by the words.
        {false, {BridgeStatus::Absent, "gone fishing"}, ""},
        {false, {BridgeStatus::Refused, "gone fishing"}, "gone fishing"},
    };
    OpenFailureNotice notice;
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(notice.afterOpen(ticks[i].opened, ticks[i].why), ticks[i].reported) << "tick " << i;
}

// Without a board, libusb finds none (or cannot run at all) and says so.
TEST(LibusbTransport, WithoutABoardClaimFailsWithAReason)
{
    auto usb = MakeLibusbTransport();
    if (!usb->listBridges().empty())
        GTEST_SKIP() << "a CH341A is attached to this machine";
    const OpenResult r = usb->claim(0);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.reason, ::testing::AnyOf(std::string(kUsbNoBridge), ::testing::StartsWith("cannot use USB")));
    EXPECT_FALSE(usb->stillAttached());
    std::vector<std::vector<uint8_t>> replies(1);
    const uint8_t status[] = {0xA0};
    EXPECT_EQ(usb->exchange(status, replies, 10), UsbStatus::NoDevice);
}

} // namespace
} // namespace vendrix
