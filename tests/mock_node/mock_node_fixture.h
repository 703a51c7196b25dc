// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh mocked USB bus for each test; the test is skipped, with the reason,
// where mocked device nodes cannot work.

#include "mock_node/mock_usb_bus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vendrix::testing {

class MockNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = MockUsbBus::WhyUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        bus = std::make_unique<MockUsbBus>();
    }
    void TearDown() override
    {
        if (!bus)
            return;
        for (size_t board = 0; board < bus->emulator().boardCount(); ++board) {
            if (const auto target = bus->emulator().target(board)) {
                EXPECT_EQ(target->wireViolations(), "") << "the host broke a rule of the wire";
            }
        }
        const std::string root = bus->rootDir();
        bus.reset();
        EXPECT_FALSE(std::filesystem::exists(root)) << "the testbed's folder " << root << " was left behind";
    }

    std::unique_ptr<MockUsbBus> bus;
};

} // namespace vendrix::testing
