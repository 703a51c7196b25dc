// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Elapsed time of a command, from a monotonic clock, shown with one decimal.

#include <chrono>
#include <cstdio>
#include <string>

namespace vendrix {

class ElapsedTimer {
public:
    ElapsedTimer() : start_(std::chrono::steady_clock::now()) {}

    float seconds() const { return std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

inline std::string FormatSeconds(float seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(seconds));
    return text;
}

} // namespace vendrix
