// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The target commands' fixture: a programmer on the simulated bridge and
// part, with a back end that can ask for a stop after some blocks.

#include "image_test_support.h"
#include "issp/packed_tables.h"
#include "target_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace vendrix {

using testing::SimulatedTarget;

inline std::unique_ptr<Image> PatternImage(int32_t size, uint32_t seed = 1)
{
    auto image = std::make_unique<Image>();
    uint32_t state = seed;
    for (int32_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        image->CodeBuffer[i] = static_cast<uint8_t>(state >> 16);
    }
    image->CodeCount = size;
    return image;
}

// A bridge back end that passes calls to the simulator and sets the
// programmer's stop flag once a given number of block transfers are done.
class StopAfterBlocks : public Ch341Backend {
public:
    StopAfterBlocks(std::shared_ptr<Ch341Backend> inner, std::atomic<int32_t>& stop, int blocks)
        : inner_(std::move(inner)), stop_(stop), blocks_(blocks)
    {
    }
    OpenResult open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool setD5D0(ULONG d, ULONG v) override { return inner_->setD5D0(d, v); }
    bool setOutput(ULONG e, ULONG d, ULONG v) override { return inner_->setOutput(e, d, v); }
    bool getInput(ULONG& s) override { return inner_->getInput(s); }
    bool setStream(ULONG m) override { return inner_->setStream(m); }
    bool bitStreamSpi(ULONG n, uint8_t* b) override
    {
        if (n == 66)
            ++setBankStreams;
        return inner_->bitStreamSpi(n, b);
    }
    double nowUs() override { return inner_->nowUs(); }
    // A transfer long enough to move a block's bytes (not a return code's read).
    bool streamSpi4(ULONG cs, ULONG n, uint8_t* b) override
    {
        const bool ok = inner_->streamSpi4(cs, n, b);
        if (n >= kPackedBytes && ++transfers == blocks_)
            stop_.store(1);
        return ok;
    }
    // A transfer of block reads (kBlocksPerReadTransfer blocks, fewer at the
    // end of a bank): a stream long enough for 64 bytes.
    bool streamSpi4Keeping(ULONG n, uint8_t* b, std::span<const ClockRun> keep, std::span<const ULONG> breaks) override
    {
        const bool ok = inner_->streamSpi4Keeping(n, b, keep, breaks);
        if (n >= kPackedBytes && ++transfers == blocks_)
            stop_.store(1);
        return ok;
    }
    int transfers = 0;
    int setBankStreams = 0;

private:
    std::shared_ptr<Ch341Backend> inner_;
    std::atomic<int32_t>& stop_;
    int blocks_;
};

class TargetCommands : public ::testing::Test {
public:
    void use(const std::string& part, sim::D0Wiring wiring = sim::D0Wiring::Xres, bool supply3V3 = false,
             sim::BusyEnd busyEnd = sim::BusyEnd::Anywhere)
    {
        target = std::make_unique<SimulatedTarget>(part, wiring);
        target->useSupply3V3(supply3V3);
        target->part().setBusyEnd(busyEnd);
        spy = std::make_shared<StopAfterBlocks>(target->bridge, target->programmer.StopRequest, -1);
        target->ch341 = Ch341Bridge(spy);
    }
    void stopAfterBlocks(int blocks)
    {
        spy = std::make_shared<StopAfterBlocks>(target->bridge, target->programmer.StopRequest, blocks);
        target->ch341 = Ch341Bridge(spy);
    }
    Programmer& programmer() { return target->programmer; }
    StatusLog& status() { return target->status; }
    sim::SimulatedPsoc1& part() { return target->part(); }
    std::vector<uint8_t>& flash() { return part().flash(); }

    TargetResult read(Image& image)
    {
        programmer().VerifyMode = 0;
        const TargetResult r = programmer().readOrVerify(image);
        programmer().finishRun(Programmer::RunKind::ReadOrVerify);
        return r;
    }
    TargetResult verify(Image& image)
    {
        programmer().VerifyMode = 1;
        const TargetResult r = programmer().readOrVerify(image);
        programmer().finishRun(Programmer::RunKind::ReadOrVerify);
        return r;
    }
    TargetResult program(const Image& image)
    {
        const TargetResult r = programmer().program(image);
        programmer().finishRun(Programmer::RunKind::Program);
        return r;
    }
    int sromCalls(uint8_t function)
    {
        int n = 0;
        for (const auto& c : part().sromCalls())
            n += c.function == function && c.ran ? 1 : 0;
        return n;
    }

    std::unique_ptr<SimulatedTarget> target;
    std::shared_ptr<StopAfterBlocks> spy;
};

// Busy times against the programmer's limits at the board's pace: pin reads
// 1 ms apart. The call of a block write or an erase goes as SPI bytes with a
// 32-clock window that ends about 22 us after it, and read k comes about
// 22 us + k ms after the call: the wait gives up at the first read that finds
// the line high more than 500 ms after it began, the 501st, at about
// 501.022 ms. A cold part's block write (200 ms) completes.
struct BusyCase {
    double busyUs;
    TargetResult result;
};

} // namespace vendrix
