// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A back end that passes every bridge call on and counts them by kind, with
// the clocks sent and the pin reads made: on a real board these counts, not
// the clocks' speed, set how long a command takes.

#include "link/ch341.h"

#include <memory>

namespace vendrix {

// Counts the bridge calls that pass through on their way to another back end, together with the
// clocks they send. Each counting override adds to counts_ first and then hands the call on, so a
// call that fails is counted like one that succeeds. The variants of a stream call share one
// counter, by the kind of stream and not by method. To measure one command, call reset() before it
// and read counts() after it.
struct BridgeCallCounts {
    unsigned long open = 0, close = 0, setD5D0 = 0, setOutput = 0, getInput = 0, setStream = 0;
    unsigned long bitStream = 0, streamSpi4 = 0;
    unsigned long bitStreamClocks = 0, streamSpi4Clocks = 0;

    // Sums the call counters only; the clock totals measure the calls' length and are kept out.
    unsigned long calls() const
    {
        return open + close + setD5D0 + setOutput + getInput + setStream + bitStream + streamSpi4;
    }
    unsigned long clocks() const { return bitStreamClocks + streamSpi4Clocks; }
    unsigned long pinReads() const { return getInput; }
};

// Shares ownership of the inner back end, which must not be null: the methods below use it
// unchecked.
class CountingBackend : public Ch341Backend {
public:
    explicit CountingBackend(std::shared_ptr<Ch341Backend> inner) : inner_(std::move(inner)) {}

    const BridgeCallCounts& counts() const { return counts_; }
    void reset() { counts_ = {}; }

    OpenResult open() override
    {
        ++counts_.open;
        return inner_->open();
    }
    void close() override
    {
        ++counts_.close;
        inner_->close();
    }
    bool setD5D0(ULONG dirOut, ULONG dataOut) override
    {
        ++counts_.setD5D0;
        return inner_->setD5D0(dirOut, dataOut);
    }
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override
    {
        ++counts_.setOutput;
        return inner_->setOutput(enable, dirOut, dataOut);
    }
    bool getInput(ULONG& status) override
    {
        ++counts_.getInput;
        return inner_->getInput(status);
    }
    bool setStream(ULONG mode) override
    {
        ++counts_.setStream;
        return inner_->setStream(mode);
    }
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override
    {
        ++counts_.bitStream;
        counts_.bitStreamClocks += length;
        return inner_->bitStreamSpi(length, buffer);
    }
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override
    {
        ++counts_.bitStream;
        counts_.bitStreamClocks += length;
        return inner_->bitStreamSpiKeeping(length, buffer, keep);
    }
    bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) override
    {
        ++counts_.bitStream;
        counts_.bitStreamClocks += length;
        return inner_->bitStreamSpiUnsampled(length, buffer, keep);
    }
    // Asking for the time, like asking for the last failure, is passed on uncounted.
    double nowUs() override { return inner_->nowUs(); }
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override
    {
        ++counts_.streamSpi4;
        // Length is in bytes here, eight clocks each: 32 bytes add 256 clocks. The bit-stream
        // calls give theirs in clocks already.
        counts_.streamSpi4Clocks += 8ul * length;
        return inner_->streamSpi4(chipSelect, length, buffer);
    }
    bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) override
    {
        ++counts_.streamSpi4;
        counts_.streamSpi4Clocks += 8ul * length;
        return inner_->streamSpi4Keeping(length, buffer, keep, breaks);
    }
    BridgeError lastFailure() const override { return inner_->lastFailure(); }

private:
    std::shared_ptr<Ch341Backend> inner_;
    BridgeCallCounts counts_;
};

} // namespace vendrix
