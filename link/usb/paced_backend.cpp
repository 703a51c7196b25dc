// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/paced_backend.h"

#include <thread>

namespace vendrix {

PacedBackend::PacedBackend(std::shared_ptr<Ch341Backend> inner, const BridgeTiming& timing)
    : ForwardingBackend(std::move(inner)), timing_(timing)
{
}

void PacedBackend::afterCall(BridgeCall call, ULONG length)
{
    using namespace std::chrono;
    const auto cost = duration_cast<steady_clock::duration>(duration<double, std::micro>(timing_.callUs(call, length)));
    if (cost == steady_clock::duration::zero())
        return;
    steady_clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        const auto now = steady_clock::now();
        if (due_ < now - milliseconds(20))
            due_ = now; // idle since the last call: start afresh
        // Adding to the due time rather than to now lets an overshoot be made up: if calls cost
        // 300 us and a sleep ends 1 ms late, the next three return at once.
        due_ += cost;
        due = due_;
    }
    // Sleeps outside the lock, so other threads can book their time meanwhile.
    std::this_thread::sleep_until(due);
}

} // namespace vendrix
