// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A back end that passes every call on and then waits as long as the call
// would take on a real board (BridgeTiming), so that a simulated programmer
// in the window runs at a board's pace: the progress bar moves, elapsed
// times look real and Stop! can be pressed.

#include "link/usb/bridge_timing.h"
#include "link/forwarding_backend.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace vendrix {

class PacedBackend : public ForwardingBackend {
public:
    explicit PacedBackend(std::shared_ptr<Ch341Backend> inner, const BridgeTiming& timing = BridgeTiming::RealBoard());

protected:
    // Waits until the board would have finished the call. Time owed is
    // carried over between calls, so sleeping in whole scheduler ticks does
    // not slow the run down; a long idle gap is not paid back later.
    void afterCall(BridgeCall call, ULONG length) override;

private:
    BridgeTiming timing_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point due_{};
};

} // namespace vendrix
