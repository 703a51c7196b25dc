// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A back end that passes every call on to another one and lets a subclass
// act around each call (pace it, fault it) without restating all eight.

#include "link/bridge_timing.h"
#include "link/ch341.h"

#include <memory>

namespace vendrix {

class ForwardingBackend : public Ch341Backend {
public:
    explicit ForwardingBackend(std::shared_ptr<Ch341Backend> inner) : inner_(std::move(inner)) {}

    OpenResult open(ULONG index) final;
    void close(ULONG index) final;
    bool setD5D0(ULONG index, ULONG dirOut, ULONG dataOut) final;
    bool setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut) final;
    bool getInput(ULONG index, ULONG& status) final;
    bool setStream(ULONG index, ULONG mode) final;
    bool bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer) final;
    bool streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer) final;
    bool bitStreamSpiKeeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) final;
    bool streamSpi4Keeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) final;
    bool bitStreamSpiUnsampled(ULONG index, ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) final;
    double nowUs() override { return inner_->nowUs(); }
    std::string lastFailure() const override { return inner_->lastFailure(); }

protected:
    // Around every call but open. `length` is clocks for a bit stream, bytes
    // for an SPI stream, 0 otherwise.
    virtual void beforeCall(BridgeCall, ULONG /*length*/) {}
    virtual void afterCall(BridgeCall, ULONG /*length*/) {}

private:
    std::shared_ptr<Ch341Backend> inner_;
};

} // namespace vendrix
