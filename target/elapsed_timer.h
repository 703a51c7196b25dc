// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Elapsed time of a command on the board's clock, shown with one decimal: on
// a real board the host's monotonic clock, on a simulated one the time the
// modelled board took (not how long the host took to simulate it).

#include "link/ch341.h"

#include <cstdio>
#include <string>

namespace vendrix {

class ElapsedTimer {
public:
    explicit ElapsedTimer(const Ch341Bridge& bridge) : bridge_(bridge), startUs_(bridge.nowUs()) {}

    float seconds() const { return static_cast<float>((bridge_.nowUs() - startUs_) / 1e6); }

private:
    const Ch341Bridge& bridge_;
    double startUs_;
};

inline std::string FormatSeconds(float seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(seconds));
    return text;
}

} // namespace vendrix
