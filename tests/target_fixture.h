#pragma once
// A programmer on a simulated CH341A with a simulated part attached.

#include "common/status_log.h"
#include "link/ch341.h"
#include "sim/simulated_ch341.h"
#include "target/programmer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vendrix::testing {

class SimulatedTarget {
public:
    explicit SimulatedTarget(const std::string& part, sim::D0Wiring wiring = sim::D0Wiring::Xres)
        : bridge(std::make_shared<sim::SimulatedCh341>()), programmer(status)
    {
        if (!part.empty())
            bridge->attach(sim::SimulatedPsoc1::forPart(part), wiring);
        Ch341UseBackend(bridge);
        programmer.settings.powerOnReset = wiring == sim::D0Wiring::SupplySwitch;
        EXPECT_NE(CH341OpenDevice(0), kCh341NoDevice);
        programmer.engine().ParkTarget();   // as the window does when the bridge appears
    }
    ~SimulatedTarget() { Ch341UseBackend(nullptr); }

    sim::SimulatedPsoc1& part() { return *bridge->target(); }

    std::shared_ptr<sim::SimulatedCh341> bridge;
    StatusLog status;
    Programmer programmer;
};

} // namespace vendrix::testing
