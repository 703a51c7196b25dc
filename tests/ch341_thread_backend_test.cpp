// SPDX-License-Identifier: GPL-3.0-or-later
// A thread may drive a bridge of its own: its calls go to its back end, the
// other threads keep the shared one, and open errors stay with their thread.

#include "link/ch341.h"
#include "link/counting_backend.h"
#include "sim/simulated_ch341.h"

#include <gtest/gtest.h>

#include <thread>

namespace vendrix {
namespace {

TEST(Ch341ThreadBackend, TakesPrecedenceOnItsThreadOnly)
{
    auto shared = std::make_shared<CountingBackend>(sim::MakeSimulatedProgrammer("CY8C21434"));
    auto own = std::make_shared<CountingBackend>(sim::MakeSimulatedProgrammer("CY8C21434"));
    Ch341UseBackend(shared);
    {
        std::jthread worker([&] {
            Ch341UseBackendOnThisThread(own);
            EXPECT_EQ(Ch341CurrentBackend(), own);
            EXPECT_NE(CH341OpenDevice(0), kCh341NoDevice);
            ULONG pins = 0;
            EXPECT_TRUE(CH341GetInput(0, &pins));
            // Cleared, the thread falls back on the shared back end.
            Ch341UseBackendOnThisThread(nullptr);
            EXPECT_EQ(Ch341CurrentBackend(), shared);
        });
    }
    EXPECT_EQ(Ch341CurrentBackend(), shared);
    EXPECT_EQ(own->counts().open, 1u);
    EXPECT_EQ(own->counts().getInput, 1u);
    EXPECT_EQ(shared->counts().calls(), 0u);
    Ch341UseBackend(nullptr);
}

TEST(Ch341ThreadBackend, OpenErrorsStayWithTheirThread)
{
    auto absent = sim::MakeSimulatedProgrammer("CY8C21434");
    absent->setPresent(false);
    std::string failedReason = "not run";
    std::string otherThreadSees = "not run";
    std::jthread failing([&] {
        Ch341UseBackendOnThisThread(absent);
        EXPECT_EQ(CH341OpenDevice(0), kCh341NoDevice);
        failedReason = Ch341LastOpenError();
    });
    failing.join();
    std::jthread other([&] { otherThreadSees = Ch341LastOpenError(); });
    other.join();
    EXPECT_NE(failedReason, "");
    EXPECT_NE(failedReason, "not run");
    EXPECT_EQ(otherThreadSees, "");
}

} // namespace
} // namespace vendrix
