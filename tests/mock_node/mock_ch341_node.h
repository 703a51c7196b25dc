// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One CH341A bridge behind a mocked device node: answers the usbdevfs ioctls
// that libusb sends on /dev/bus/usb/BBB/DDD as the kernel would, and carries
// the bulk transfers to the USB-level emulator (and through it to the
// simulated PSoC 1). Runs on the testbed's worker thread; the test changes
// its state (unplug, silence, kernel driver) from its own thread.

#include "sim/ch341/usb_ch341_emulator.h"

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vendrix::testing {

class MockCh341Node {
public:
    // `emulatorPosition` is the bridge's place among the emulator's plugged-in
    // boards, which is how the emulator claims. Without an emulator (a chip in
    // another mode) the node opens and claims but has no endpoints to talk to.
    MockCh341Node(sim::UsbCh341Emulator* emulator, size_t emulatorPosition);
    ~MockCh341Node();
    MockCh341Node(const MockCh341Node&) = delete;
    MockCh341Node& operator=(const MockCh341Node&) = delete;

    UMockdevIoctlBase* handler() const { return handler_; }

    // Unplugged: transfers in flight end with ESHUTDOWN, every later ioctl ENODEV.
    void setPlugged(bool plugged);
    // Other bridges coming and going move this one on the emulator's bus.
    void setEmulatorPosition(size_t position);
    // A silent bridge takes transfers and never finishes them (until cancelled).
    void setAnswering(bool answering);
    // As if spi-ch341 were bound to interface 0.
    void bindKernelDriver();
    bool kernelDriverBound() const;
    int kernelDriverAttachRequests() const;
    bool interfaceClaimed() const;
    int transfersDone() const;

private:
    struct Urb {
        UMockdevIoctlData* urb = nullptr;    // the caller's struct usbdevfs_urb
        UMockdevIoctlData* buffer = nullptr; // its data buffer
    };

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    void handle(UMockdevIoctlClient* client);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void usbIoctl(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void claimInterface(UMockdevIoctlClient* client);
    int claimForUse();
    void runOut(Urb& urb);
    void serveIns();
    void finish(Urb urb, int status, int actualLength);
    void failInFlight(int status);
    static void drop(Urb& urb);

    sim::UsbCh341Emulator* emulator_;
    UMockdevIoctlBase* handler_ = nullptr;

    mutable std::mutex mutex_;
    bool plugged_ = true;
    size_t position_ = 0;
    bool answering_ = true;
    bool driverBound_ = false;
    int attachRequests_ = 0;
    bool claimed_ = false;
    int transfersDone_ = 0;
    std::deque<Urb> waitingIns_; // IN URBs without a reply yet
    std::deque<Urb> silentOuts_; // OUT URBs a silent bridge holds
    std::deque<std::vector<uint8_t>> replies_;
    std::deque<Urb> finished_; // ready to be reaped
};

} // namespace vendrix::testing
