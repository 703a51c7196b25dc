// SPDX-License-Identifier: GPL-3.0-or-later
// Gang programming: four simulated CY8C29466 boards programmed with 32 KB
// each at once, against one board alone. Every bridge is paced: after each
// call its back end sleeps until the board time model (BridgeTiming) says a
// real board would be done, so a run's wall-clock time is its modelled board
// time plus whatever the host adds. Four boards share nothing but the host;
// if they were driven one after another (one lock, one back end) the four
// would take four times as long.
//
// Each board's own modelled time (the sum of its calls' model times) is
// printed beside the wall-clock time, so the host's share can be seen.

#include "common/status_sink.h"
#include "link/usb/bridge_timing.h"
#include "link/forwarding_backend.h"
#include "link/usb/paced_backend.h"
#include "sim/ch341/simulated_ch341.h"
#include "target/programmer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace vendrix;

namespace {

constexpr const char* kPart = "CY8C29466";
constexpr int kImageBytes = 32 * 1024;

// Adds up the board time model's figure for every call that passes.
class ModelledTime : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    double seconds() const { return us_ / 1e6; }

protected:
    void afterCall(BridgeCall call, ULONG length) override { us_ += BridgeTiming::RealBoard().callUs(call, length); }

private:
    double us_ = 0.0;
};

struct BoardRun {
    double modelledSeconds = 0.0;
    bool programmed = false;
};

BoardRun ProgramOneBoard(const Image& image)
{
    auto board = sim::MakeSimulatedProgrammer(kPart);
    auto modelled = std::make_shared<ModelledTime>(board);
    Ch341Bridge ch341(std::make_shared<PacedBackend>(modelled));
    NullStatusSink status;
    Programmer programmer(ch341, status);
    BoardRun run;
    if (ch341.CH341OpenDevice() != kCh341NoDevice) {
        programmer.engine().ParkTarget();
        run.programmed = programmer.program(image) == TargetResult::Done &&
                         std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + kImageBytes,
                                    board->target()->flash().begin());
    }
    run.modelledSeconds = modelled->seconds();
    return run;
}

// Programs `boards` boards at once, a thread each; returns the wall-clock seconds.
double ProgramBoardsAtOnce(int boards, const Image& image, std::vector<BoardRun>& runs)
{
    runs.assign(static_cast<size_t>(boards), {});
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < boards; ++i)
            threads.emplace_back([&, i] { runs[static_cast<size_t>(i)] = ProgramOneBoard(image); });
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, double wall, const std::vector<BoardRun>& runs)
{
    double modelled = 0.0;
    bool all = true;
    for (const auto& r : runs) {
        modelled = std::max(modelled, r.modelledSeconds);
        all = all && r.programmed;
    }
    std::printf("%-22s wall %6.2f s   modelled board time (longest board) %6.2f s   %s\n", what, wall, modelled,
                all ? "all programmed and equal" : "NOT ALL PROGRAMMED");
}

} // namespace

int main()
{
    auto image = std::make_unique<Image>();
    image->CodeCount = kImageBytes;
    for (int i = 0; i < kImageBytes; ++i)
        image->CodeBuffer[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + 5);

    std::printf("Gang programming: %s, %d KB each, paced by the board time model.\n\n", kPart, kImageBytes / 1024);
    std::vector<BoardRun> one;
    std::vector<BoardRun> four;
    const double oneWall = ProgramBoardsAtOnce(1, *image, one);
    Report("one board", oneWall, one);
    const double fourWall = ProgramBoardsAtOnce(4, *image, four);
    Report("four boards at once", fourWall, four);
    std::printf("\nfour boards / one board: %.2f (target: at most 1.20)\n", fourWall / oneWall);
    return 0;
}
