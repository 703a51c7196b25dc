// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mocked USB bus (umockdev testbed) with CH341A bridges on it, each a
// mocked device node in front of the USB-level emulator and a simulated
// PSoC 1. Unchanged libusb, in this process or in a child started with the
// umockdev preload library and this process's environment, enumerates,
// opens and drives them as real boards. The testbed's folder is removed when
// the bus is destroyed.

#include "link/usb/ch341_packets.h"
#include "mock_node/mock_ch341_node.h"
#include "sim/psoc1/simulated_psoc1.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <umockdev.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vendrix::testing {

// The CH341 in its serial (UART) mode: the same chip, not a bridge we drive.
inline constexpr uint16_t kCh341SerialProductId = 0x7523;

class MockUsbBus {
public:
    // Empty when mocked nodes work in this process, else why they do not.
    static std::string WhyUnavailable();

    MockUsbBus();
    ~MockUsbBus();
    MockUsbBus(const MockUsbBus&) = delete;
    MockUsbBus& operator=(const MockUsbBus&) = delete;

    // Plugs in a bridge (1A86:5512) with `part` on it, at the next address of
    // bus 1 (the first is 002). Returns its number on this bus.
    size_t addBridge(const std::string& part, sim::D0Wiring wiring = sim::D0Wiring::Xres);
    // Plugs in a CH341 with another product id (e.g. serial mode): nothing behind it.
    size_t addOtherChip(uint16_t productId);

    void unplug(size_t bridge);
    void plugIn(size_t bridge);
    void setAnswering(size_t bridge, bool answering);
    void bindKernelDriver(size_t bridge);
    // The node becomes root's alone (mode 0600, as without the udev rule);
    // the rest of the testbed becomes usable by any user.
    void makeRootOnly(size_t bridge);

    MockCh341Node& node(size_t bridge) { return *bridges_.at(bridge).node; }
    std::shared_ptr<sim::SimulatedPsoc1> target(size_t bridge) const;
    sim::UsbCh341Emulator& emulator() { return *emulator_; }
    std::string rootDir() const { return rootDir_; }
    std::string nodePath(size_t bridge) const;

private:
    struct Bridge {
        int address = 0;
        uint16_t productId = ch341usb::kProductId;
        bool hasBoard = false;
        size_t board = 0; // on the emulator
        bool plugged = false;
        std::unique_ptr<MockCh341Node> node;
    };

    size_t add(Bridge bridge);
    void addDevice(Bridge& b);
    size_t emulatorPosition(const Bridge& b) const;
    std::string devName(const Bridge& b) const;
    std::string sysPath(const Bridge& b) const;

    UMockdevTestbed* testbed_ = nullptr;
    std::string rootDir_;
    std::shared_ptr<sim::UsbCh341Emulator> emulator_;
    std::vector<Bridge> bridges_;
    std::vector<std::unique_ptr<MockCh341Node>> retired_;
};

} // namespace vendrix::testing
