// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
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
        return;
    }
    constexpr int kWidth = 40;
    const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace vendrix::cli
