// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A programmer on a simulated CH341A with a simulated part attached.

#include "common/status_log.h"
#include "link/ch341.h"
#include "sim/ch341/simulated_ch341.h"
#include "target/programmer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vendrix::testing {

class SimulatedTarget {
public:
    explicit SimulatedTarget(const std::string& part, sim::D0Wiring wiring = sim::D0Wiring::Xres)
        : bridge(std::make_shared<sim::SimulatedCh341>()), ch341(bridge), programmer(ch341, status)
    {
        if (!part.empty())
            bridge->attach(sim::SimulatedPsoc1::forPart(part), wiring);
        programmer.settings.powerOnReset = wiring == sim::D0Wiring::SupplySwitch;
        EXPECT_NE(ch341.CH341OpenDevice(), kCh341NoDevice);
        programmer.engine().ParkTarget(); // as the window does when the bridge appears
    }
    // Every test on the part fails if it left flash written with undocumented
    // values or sent vectors the part could not see; a test that makes one on
    // purpose clears it.
    ~SimulatedTarget()
    {
        if (const auto target = bridge->target()) {
            for (const auto& w : target->undocumentedWrites())
                ADD_FAILURE() << "undocumented write by function " << int(w.function) << ": " << w.reason;
            EXPECT_EQ(target->wireViolations(), "") << "the host broke a rule of the wire";
        }
    }

    sim::SimulatedPsoc1& part() { return *bridge->target(); }

    // The supply the part runs at and the one the programmer is set for.
    void useSupply3V3(bool v3)
    {
        programmer.settings.supply3V3 = v3;
        if (bridge->target())
            part().setSupplyVoltage(v3 ? sim::SupplyVoltage::V3_3 : sim::SupplyVoltage::V5);
    }

    std::shared_ptr<sim::SimulatedCh341> bridge;
    StatusLog status;
    Ch341Bridge ch341; // the bridge object the programmer drives (a test may wrap the back end)
    Programmer programmer;
};

} // namespace vendrix::testing
