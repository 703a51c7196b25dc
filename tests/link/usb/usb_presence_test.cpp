// SPDX-License-Identifier: GPL-3.0-or-later
// Plugging and the presence monitor's close-and-reopen on the USB back end:
// cheap, silent on the wire, and never handing the bridge back to a kernel
// driver while the program runs; plus the entry timing a real part needs.

#include "link/usb/ch341_packets.h"
#include "testkit/counting_backend.h"
#include "usb_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vendrix {
namespace {

using sim::D0Wiring;
using testing::UsbTarget;

TEST(UsbPresence, CloseAndReopenEveryTickTouchesNoPinAndSendsNothing)
{
    UsbTarget t("CY8C24423");
    t.emulator->setKernelDriver(0, true);
    t.plugIn();
    EXPECT_FALSE(t.emulator->kernelDriverBound(0));
    ASSERT_EQ(t.programmer.checkAgain(), TargetResult::Done);

    const uint8_t outputs = t.emulator->pins(0).outputs();
    const uint8_t levels = t.emulator->pins(0).levels();
    ASSERT_EQ(outputs & levels & 0x01, 0x01); // parked: target held in reset
    t.counter->reset();
    for (int tick = 0; tick < 50; ++tick) {
        t.ch341.CH341CloseDevice();
        ASSERT_NE(t.ch341.CH341OpenDevice(), kCh341NoDevice);
    }
    EXPECT_EQ(t.counter->counts().transfers, 0u);
    EXPECT_EQ(t.emulator->pins(0).outputs(), outputs);
    EXPECT_EQ(t.emulator->pins(0).levels(), levels);
    EXPECT_FALSE(t.emulator->kernelDriverBound(0));
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done);

    // The program ends: the kernel driver gets its bridge back.
    t.ch341 = Ch341Bridge();
    t.bridge.reset();
    EXPECT_TRUE(t.emulator->kernelDriverBound(0));
    EXPECT_FALSE(t.emulator->claimed(0));
}

TEST(UsbPresence, PlugUnplugAndPlugAgain)
{
    UsbTarget t("CY8C29466");
    t.plugIn();
    ASSERT_EQ(t.programmer.checkAgain(), TargetResult::Done);

    t.emulator->setPresent(0, false);
    t.ch341.CH341CloseDevice();
    EXPECT_EQ(t.ch341.CH341OpenDevice(), kCh341NoDevice);
    EXPECT_EQ(t.ch341.lastOpenError().text, kUsbNoBridge);
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::NoDevice);

    t.emulator->setPresent(0, true);
    t.plugIn();
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done);
    EXPECT_EQ(t.status.deviceName(), "CY8C29466 (32K)");
}

// Unplugged and plugged back between two ticks: the old handle is dead and
// the next open claims the new appearance.
TEST(UsbPresence, ReplugBetweenTicksIsClaimedAfresh)
{
    UsbTarget t("CY8C24423");
    t.plugIn();
    t.ch341.CH341CloseDevice();
    t.emulator->setPresent(0, false);
    t.emulator->setPresent(0, true);
    t.plugIn();
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done);
}

TEST(UsbPresence, DeviceIndexPicksTheBridgeInBusOrder)
{
    UsbTarget t("", D0Wiring::Xres, 1); // board 0: nothing attached
    t.emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C27443"));
    t.plugIn();
    EXPECT_TRUE(t.emulator->claimed(1));
    EXPECT_EQ(t.programmer.checkAgain(), TargetResult::Done);
    EXPECT_EQ(t.status.deviceName(), "CY8C27443 (16K)");

    UsbCh341 third(t.emulator, 2);
    EXPECT_EQ(third.open().reason, "no CH341A bridge at index 2");
}

// The level of D0 and whether SCLK rises, at every UIO OUT, in wire order,
// with the transfer it travels in.
struct WireEvent {
    size_t transfer;
    bool d0High;
    bool clock;
};

std::vector<WireEvent> UioEvents(const std::vector<std::vector<uint8_t>>& transfers)
{
    std::vector<WireEvent> events;
    bool sclk = false;
    for (size_t t = 0; t < transfers.size(); ++t) {
        const auto& out = transfers[t];
        for (size_t at = 0; at < out.size(); at += ch341usb::kPacketSize) {
            if (out[at] != ch341usb::kCmdUioStream)
                continue;
            const size_t end = std::min(out.size(), at + ch341usb::kPacketSize);
            for (size_t i = at + 1; i < end && out[i] != ch341usb::kUioEnd; ++i) {
                if ((out[i] & ch341usb::kUioKindMask) != ch341usb::kUioOut)
                    continue;
                const bool high = out[i] & 0x08;
                events.push_back({t, (out[i] & 0x01) != 0, high && !sclk});
                sclk = high;
            }
        }
    }
    return events;
}

class RecordingUsb : public UsbTrafficCounter {
public:
    using UsbTrafficCounter::UsbTrafficCounter;
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& r, unsigned ms) override
    {
        sent.emplace_back(out.begin(), out.end());
        return UsbTrafficCounter::exchange(out, r, ms);
    }
    std::vector<std::vector<uint8_t>> sent;
};

// XRES falls in the same transfer as the clocks of the first entry vector, so
// no USB round trip passes between them; the whole vector and its poll
// window go out in that one transfer.
TEST(UsbEntryTiming, ResetReleaseAndFirstClocksTravelTogether)
{
    auto emulator = std::make_shared<sim::UsbCh341Emulator>();
    emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C24423"));
    auto usb = std::make_shared<RecordingUsb>(emulator);
    auto counting = std::make_shared<CountingBackend>(std::make_shared<UsbCh341>(usb));
    Ch341Bridge bridge(counting);
    StatusLog status;
    Programmer p(bridge, status);
    ASSERT_NE(bridge.CH341OpenDevice(), kCh341NoDevice);
    p.engine().ParkTarget();
    usb->sent.clear();
    counting->reset();
    usb->reset();

    ASSERT_EQ(p.checkAgain(), TargetResult::Done);
    const auto& c = counting->counts();
    EXPECT_EQ(usb->counts().transfers, c.calls() - c.open - c.close); // one transfer per call

    const auto events = UioEvents(usb->sent);
    int releases = 0;
    for (size_t i = 1; i < events.size(); ++i) {
        if (!events[i - 1].d0High || events[i].d0High)
            continue;
        ++releases;
        EXPECT_FALSE(events[i].clock); // released before the first rising edge
        const auto clocksInSameTransfer = std::count_if(events.begin() + static_cast<long>(i), events.end(),
                                                        [&](const WireEvent& e) {
                                                            return e.clock && e.transfer == events[i].transfer;
                                                        });
        EXPECT_GE(clocksInSameTransfer, 9);
    }
    EXPECT_EQ(releases, 1);
    EXPECT_THAT(emulator->violations(), ::testing::IsEmpty());
}

} // namespace
} // namespace vendrix
