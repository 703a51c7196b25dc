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

    OpenResult open(ULONG index) override;
    void close(ULONG index) override;
    bool setD5D0(ULONG index, ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG index, ULONG& status) override;
    bool setStream(ULONG index, ULONG mode) override;
    bool bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer) override;
    bool bitStreamSpiKeeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override;
    bool bitStreamSpiUnsampled(ULONG index, ULONG length, const uint8_t* buffer,
                               std::span<const ClockRun> keep) override;
    bool streamSpi4Keeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) override;
    double nowUs() override { return inner_->nowUs(); }
    std::string lastFailure() const override { return inner_->lastFailure(); }

private:
    void begin(const char* call);
    void writeStreamSpi4(ULONG index, ULONG chipSelect, ULONG length, const std::vector<uint8_t>& sent,
                         const uint8_t* buffer, bool ok);
    std::shared_ptr<Ch341Backend> inner_;
    std::ostream& out_;
    std::mutex mutex_;
    unsigned long callNumber_ = 0;
};

} // namespace vendrix
