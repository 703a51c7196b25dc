// SPDX-License-Identifier: GPL-3.0-or-later
// Each bridge object is one bridge: its calls go to its own back end, and its
// errors stay with it, whichever threads drive the others.

#include "link/ch341.h"
#include "testkit/counting_backend.h"
#include "sim/ch341/simulated_ch341.h"

#include <gtest/gtest.h>

#include <thread>

namespace vendrix {
namespace {

// Checks that the back end and the errors belong to the bridge object, not to the thread that
// makes the call. Simulated programmers stand behind the bridges: one test wraps them to count
// calls, another marks one as absent to compare a failing bridge with a working one. The last test
// covers a bridge built with no back end.
TEST(Ch341Bridge, TwoBridgesOnTwoThreadsCallOnlyTheirOwnBackEnds)
{
    auto first = std::make_shared<CountingBackend>(sim::MakeSimulatedProgrammer("CY8C21434"));
    auto second = std::make_shared<CountingBackend>(sim::MakeSimulatedProgrammer("CY8C21434"));
    Ch341Bridge one(first);
    Ch341Bridge two(second);
    {
        std::jthread worker([&] {
            EXPECT_NE(two.CH341OpenDevice(), kCh341NoDevice);
            ULONG pins = 0;
            EXPECT_TRUE(two.CH341GetInput(&pins));
        });
    }
    // The scope above has ended, which joins the jthread, so its calls are complete before the
    // counts are read.
    EXPECT_EQ(second->counts().open, 1u);
    EXPECT_EQ(second->counts().getInput, 1u);
    EXPECT_EQ(first->counts().calls(), 0u);
    EXPECT_EQ(one.backend(), first);
}

TEST(Ch341Bridge, ErrorsStayWithTheirBridge)
{
    auto absent = sim::MakeSimulatedProgrammer("CY8C21434");
    absent->setPresent(false);
    Ch341Bridge failing(absent);
    Ch341Bridge working(sim::MakeSimulatedProgrammer("CY8C21434"));
    // The open fails on another thread but its error is read on this one, which an error kept per
    // thread would not allow.
    std::jthread([&] { EXPECT_EQ(failing.CH341OpenDevice(), kCh341NoDevice); }).join();
    EXPECT_NE(working.CH341OpenDevice(), kCh341NoDevice);
    EXPECT_EQ(failing.lastOpenError().status, BridgeStatus::Absent);
    EXPECT_NE(failing.lastOpenError().text, "");
    EXPECT_TRUE(working.lastOpenError().ok());

    // Open and call errors are kept apart: the same missing programmer is Absent to the open and
    // Gone to the later call.
    ULONG pins = 0;
    EXPECT_FALSE(failing.CH341GetInput(&pins));
    EXPECT_EQ(failing.lastCallError().status, BridgeStatus::Gone);
    EXPECT_TRUE(working.lastCallError().ok());
}

TEST(Ch341Bridge, WithoutABackEndEveryCallFailsSayingSo)
{
    Ch341Bridge none;
    EXPECT_EQ(none.CH341OpenDevice(), kCh341NoDevice);
    EXPECT_EQ(none.lastOpenError().status, BridgeStatus::NoBackEnd);
    ULONG pins = 0;
    EXPECT_FALSE(none.CH341GetInput(&pins));
    EXPECT_EQ(none.lastCallError().status, BridgeStatus::NoBackEnd);
    EXPECT_EQ(none.lastCallError().text, "found no programmer back end");
}

} // namespace
} // namespace vendrix
