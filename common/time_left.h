// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long a run still takes, from its progress so far: the time each percent
// took until now, times the percent still to go. Shown beside the progress
// in the window and on the command line's bar.

#include <chrono>
#include <optional>
#include <string>

namespace vendrix {

class TimeLeftEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // The run starts (at 0 percent) now.
    void restart(Clock::time_point now = Clock::now()) { start_ = now; }
    // Whole seconds left at `percent` done; nothing before the first percent,
    // when there is no rate to go by yet.
    std::optional<int> secondsLeft(int percent, Clock::time_point now = Clock::now()) const;

private:
    Clock::time_point start_ = Clock::now();
};

// "12 s left", "3 min 05 s left".
std::string TimeLeftText(int seconds);

} // namespace vendrix
