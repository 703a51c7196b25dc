// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/time_left.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

using std::chrono::seconds;

// Checks the remaining-time estimate and its text with made-up time points, so neither test waits
// for a real clock.
TEST(TimeLeft, FollowsTheRateSoFar)
{
    TimeLeftEstimate estimate;
    const auto start = TimeLeftEstimate::Clock::time_point{};
    estimate.restart(start);
    struct Case {
        int percent;
        seconds elapsed;
        std::optional<int> left;
    };
    // At 25 percent after 10 s, the other 75 percent take 10 * 75 / 25 = 30 s; 0 and 101 percent
    // give no estimate.
    for (const Case& c : {Case{0, seconds(5), std::nullopt}, Case{25, seconds(10), 30}, Case{50, seconds(10), 10},
                          Case{100, seconds(40), 0}, Case{101, seconds(40), std::nullopt}})
        EXPECT_EQ(estimate.secondsLeft(c.percent, start + c.elapsed), c.left) << c.percent << "%";
}

TEST(TimeLeft, TextInSecondsThenMinutes)
{
    EXPECT_EQ(TimeLeftText(0), "0 s left");
    EXPECT_EQ(TimeLeftText(59), "59 s left");
    EXPECT_EQ(TimeLeftText(185), "3 min 05 s left");
}

} // namespace
} // namespace vendrix
