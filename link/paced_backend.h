#pragma once
// A back end that passes every call on and then waits as long as the call
// would take on a real board (BridgeTiming), so that a simulated programmer
// in the window runs at a board's pace: the progress bar moves, elapsed
// times look real and Stop! can be pressed.

#include "link/bridge_timing.h"
#include "link/ch341.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace vendrix {

class PacedBackend : public Ch341Backend {
public:
    explicit PacedBackend(std::shared_ptr<Ch341Backend> inner, const BridgeTiming& timing = BridgeTiming::RealBoard());

    OpenResult open(ULONG index) override;
    void close(ULONG index) override;
    bool setD5D0(ULONG index, ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG index, ULONG& status) override;
    bool setStream(ULONG index, ULONG mode) override;
    bool bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer) override;

private:
    // Waits until the board would have finished the call. Time owed is
    // carried over between calls, so sleeping in whole scheduler ticks does
    // not slow the run down; a long idle gap is not paid back later.
    void pace(BridgeCall call, ULONG length = 0);

    std::shared_ptr<Ch341Backend> inner_;
    BridgeTiming timing_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point due_{};
};

} // namespace vendrix
