// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/time_left.h"

#include <cmath>
#include <cstdio>

namespace vendrix {

// Scales the elapsed time by the percent still to go over the percent done: 30 s at 25 percent
// gives 30 * 75 / 25 = 90, which TimeLeftText words as "1 min 30 s left".
std::optional<int> TimeLeftEstimate::secondsLeft(int percent, Clock::time_point now) const
{
    if (percent <= 0 || percent > 100)
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    return static_cast<int>(std::lround(elapsed * (100 - percent) / percent));
}

std::string TimeLeftText(int seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " s left";
    char text[32];
    std::snprintf(text, sizeof text, "%d min %02d s left", seconds / 60, seconds % 60);
    return text;
}

} // namespace vendrix
