// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A back end that passes every bridge call on and writes it, with its
// arguments and buffers in and out, to a text stream.

#include "link/ch341.h"

#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

namespace vendrix {

class TracingBackend : public Ch341Backend {
public:
    TracingBackend(std::shared_ptr<Ch341Backend> inner, std::ostream& out);

    OpenResult open() override;
    void close() override;
    bool setD5D0(ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG& status) override;
    bool setStream(ULONG mode) override;
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override;
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override;
    bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) override;
    bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) override;
    double nowUs() override { return inner_->nowUs(); }
    BridgeError lastFailure() const override { return inner_->lastFailure(); }

private:
    void begin(const char* call);
    void writeStreamSpi4(ULONG chipSelect, ULONG length, const std::vector<uint8_t>& sent, const uint8_t* buffer,
                         bool ok);
    std::shared_ptr<Ch341Backend> inner_;
    std::ostream& out_;
    std::mutex mutex_;
    unsigned long callNumber_ = 0;
};

} // namespace vendrix
