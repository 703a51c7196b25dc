// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A programmer on the USB back end over the USB-level CH341A emulator, with
// a simulated part on the emulated board and the USB traffic counted.

#include "common/status_log.h"
#include "link/ch341.h"
#include "link/usb_ch341.h"
#include "link/usb_traffic_counter.h"
#include "sim/usb_ch341_emulator.h"
#include "target/programmer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vendrix::testing {

class UsbTarget {
public:
    explicit UsbTarget(const std::string& part, sim::D0Wiring wiring = sim::D0Wiring::Xres, size_t firstBridge = 0)
        : emulator(std::make_shared<sim::UsbCh341Emulator>()), counter(std::make_shared<UsbTrafficCounter>(emulator)),
          programmer(status)
    {
        emulator->addBoard(part.empty() ? nullptr : sim::SimulatedPsoc1::forPart(part), wiring);
        bridge = std::make_shared<UsbCh341>(counter, firstBridge);
        Ch341UseBackend(bridge);
        programmer.settings.powerOnReset = wiring == sim::D0Wiring::SupplySwitch;
    }
    ~UsbTarget()
    {
        Ch341UseBackend(nullptr);
        EXPECT_THAT(emulator->violations(), ::testing::IsEmpty());
    }

    // Opens the bridge and parks the target, as the window does when the bridge appears.
    void plugIn()
    {
        ASSERT_NE(CH341OpenDevice(0), kCh341NoDevice) << Ch341LastOpenError();
        programmer.engine().ParkTarget();
    }

    sim::SimulatedPsoc1& part(size_t board = 0) { return *emulator->target(board); }

    std::shared_ptr<sim::UsbCh341Emulator> emulator;
    std::shared_ptr<UsbTrafficCounter> counter;
    std::shared_ptr<UsbCh341> bridge;
    StatusLog status;
    Programmer programmer;
};

} // namespace vendrix::testing
