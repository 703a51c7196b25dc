// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A programmer on the USB back end over the USB-level CH341A emulator, with
// a simulated part on the emulated board and the USB traffic counted. The bus
// pauses for 0 to 1 ms before every transfer and between packets, as a real
// one may; a test pins or reseeds the pauses with emulator->setBusPauses.

#include "common/status_log.h"
#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "testkit/usb_traffic_counter.h"
#include "sim/ch341/usb_ch341_emulator.h"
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
          bridge(std::make_shared<UsbCh341>(counter, firstBridge)), ch341(bridge), programmer(ch341, status)
    {
        emulator->addBoard(part.empty() ? nullptr : sim::SimulatedPsoc1::forPart(part), wiring);
        emulator->setBusPauses(0.0, kLongestBusPauseUs, 1);
        programmer.settings.powerOnReset = wiring == sim::D0Wiring::SupplySwitch;
    }
    ~UsbTarget()
    {
        EXPECT_THAT(emulator->violations(), ::testing::IsEmpty());
        for (size_t board = 0; board < emulator->boardCount(); ++board) {
            if (const auto target = emulator->target(board)) {
                for (const auto& w : target->undocumentedWrites())
                    ADD_FAILURE() << "undocumented write by function " << int(w.function) << ": " << w.reason;
                EXPECT_EQ(target->wireViolations(), "") << "the host broke a rule of the wire";
            }
        }
    }

    // Opens the bridge and parks the target, as the window does when the bridge appears.
    void plugIn()
    {
        ASSERT_NE(ch341.CH341OpenDevice(), kCh341NoDevice) << ch341.lastOpenError().text;
        programmer.engine().ParkTarget();
    }

    sim::SimulatedPsoc1& part(size_t board = 0) { return *emulator->target(board); }

    // The part's busy times from `busy` (drawn with `seed`) and the bus's
    // pauses between the two ends, drawn with the same seed.
    void pace(sim::BusyEnd busy, double shortestPauseUs, double longestPauseUs, uint32_t seed)
    {
        part().setBusyEnd(busy);
        part().seedBusyTimes(seed);
        emulator->setBusPauses(shortestPauseUs, longestPauseUs, seed);
    }

    // The supply the part runs at and the one the programmer is set for.
    void useSupply3V3(bool v3)
    {
        programmer.settings.supply3V3 = v3;
        part().setSupplyVoltage(v3 ? sim::SupplyVoltage::V3_3 : sim::SupplyVoltage::V5);
    }

    static constexpr double kLongestBusPauseUs = 1000.0;

    std::shared_ptr<sim::UsbCh341Emulator> emulator;
    std::shared_ptr<UsbTrafficCounter> counter;
    std::shared_ptr<UsbCh341> bridge;
    Ch341Bridge ch341; // the bridge object the programmer drives (a test may wrap the back end)
    StatusLog status;
    Programmer programmer;
};

} // namespace vendrix::testing
