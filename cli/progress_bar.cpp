// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace vendrix::cli {

CliStatusLog::CliStatusLog() : drawOnTerminal_(isatty(STDERR_FILENO) == 1) {}

void CliStatusLog::setProgress(int percent)
{
    StatusLog::setProgress(percent);
    if (!drawOnTerminal_)
        return;
    if (percent == 0) {
        // A run starts or ends at 0: nothing worth a bar; clear one that is shown.
        if (drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
        timeLeft_.restart();
        return;
    }
    constexpr int kWidth = 40;
    const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    const std::optional<int> left = timeLeft_.secondsLeft(percent);
    const std::string leftText = left ? "  " + TimeLeftText(*left) : std::string();
    std::fprintf(stderr, "\r[%s] %3d%%%s\033[K", bar.c_str(), percent, leftText.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

std::vector<std::string> CliStatusLog::takeNotices()
{
    std::vector<std::string> taken;
    taken.swap(notices_);
    return taken;
}

} // namespace vendrix::cli
