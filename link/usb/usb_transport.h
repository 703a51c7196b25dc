// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The USB side of a CH341A bridge, as the bridge back end needs it: the
// bridges attached, claiming one, and exchanging bulk transfers with it.
// libusb implements it for real boards; the USB-level emulator implements it
// for tests, so the back end's packets are checked without hardware.

#include "link/ch341.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vendrix {

struct UsbBridgeInfo {
    int bus = 0;
    int address = 0;
    bool canOpen = false;
    std::string whyNot; // when !canOpen: what to do about it
    uint16_t productId = 0x5512;
    std::string kernelDriver = {}; // the kernel driver bound to its interface, if any
    std::string portPath = {};     // bus and hub ports, e.g. "1-2.3": stays with the socket, unlike the address
};

// The product IDs of a CH341 in its serial (UART) mode, which drives no pins.
inline constexpr uint16_t kCh341SerialProductIds[] = {0x5523, 0x7523};

enum class UsbStatus {
    Ok,
    Timeout,  // a reply did not come in time
    NoDevice, // the bridge is gone
    Stall,    // an endpoint halted (pipe error)
    Overflow, // a reply longer than its buffer
    Failed,   // any other transfer error
};

class UsbTransport {
public:
    virtual ~UsbTransport() = default;

    // The CH341A bridges attached (1A86:5512), in bus order.
    virtual std::vector<UsbBridgeInfo> listBridges() = 0;
    // CH341 chips attached in their serial mode (1A86:5523, 1A86:7523): a
    // board whose mode jumper is on "UART".
    virtual std::vector<UsbBridgeInfo> listSerialModeChips() { return {}; }
    // Opens the n-th bridge of that list, detaches a kernel driver bound to
    // its interface and claims the interface. Touches no pin.
    virtual OpenResult claim(size_t n) = 0;
    // Whether the claimed bridge is still attached. Cheap; touches no pin.
    virtual bool stillAttached() = 0;
    // Gives the interface back and closes the bridge. A kernel driver that
    // claim detached stays detached (re-binding spi-ch341 would drive SDATA).
    virtual void release() = 0;
    // One bulk OUT transfer of `out` (command packets, each starting on a
    // 32-byte boundary) with replies.size() one-packet IN transfers queued
    // alongside it. replies[i] receives the bytes of the i-th reply packet.
    virtual UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                               unsigned timeoutMs) = 0;
    // Throws away reply packets still on their way from an exchange that
    // failed, so they are not taken for the replies of the next one.
    virtual void discardPendingReplies() = 0;
    // The bus's clock in microseconds: the host's monotonic clock on a real
    // bus, the emulated time on an emulated one.
    virtual double nowUs();
};

// A transport that passes every call on to another one, for a subclass that
// acts around some of them (counts, traces, locks, faults) and must not
// drop the others.
class ForwardingTransport : public UsbTransport {
public:
    explicit ForwardingTransport(std::shared_ptr<UsbTransport> inner) : inner_(std::move(inner)) {}

    std::vector<UsbBridgeInfo> listBridges() override { return inner_->listBridges(); }
    std::vector<UsbBridgeInfo> listSerialModeChips() override { return inner_->listSerialModeChips(); }
    OpenResult claim(size_t n) override { return inner_->claim(n); }
    bool stillAttached() override { return inner_->stillAttached(); }
    void release() override { inner_->release(); }
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override
    {
        return inner_->exchange(out, replies, timeoutMs);
    }
    void discardPendingReplies() override { inner_->discardPendingReplies(); }
    double nowUs() override { return inner_->nowUs(); }

protected:
    UsbTransport& inner() { return *inner_; }

private:
    std::shared_ptr<UsbTransport> inner_;
};

// Texts shown for a bridge that is there but cannot be opened.
inline constexpr const char* kUsbPermissionDenied =
    "CH341A found but cannot be opened: permission denied; install the udev rule, see README";
inline constexpr const char* kUsbBusy = "CH341A found but cannot be opened: in use by another program";
inline constexpr const char* kUsbNoBridge = "no CH341A bridge found";
std::string UsbNoBridgeAt(size_t n);

} // namespace vendrix
