// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A back end that passes every call on to another one and lets a subclass
// act around each call (pace it, fault it) without restating all eight.

#include "link/bridge_call.h"
#include "link/ch341.h"

#include <memory>

namespace vendrix {

class ForwardingBackend : public Ch341Backend {
public:
    explicit ForwardingBackend(std::shared_ptr<Ch341Backend> inner) : inner_(std::move(inner)) {}

    OpenResult open() final;
    void close() final;
    bool setD5D0(ULONG dirOut, ULONG dataOut) final;
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) final;
    bool getInput(ULONG& status) final;
    bool setStream(ULONG mode) final;
    bool bitStreamSpi(ULONG length, uint8_t* buffer) final;
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) final;
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) final;
    bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) final;
    bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) final;
    double nowUs() override { return inner_->nowUs(); }
    BridgeError lastFailure() const override { return inner_->lastFailure(); }

protected:
    // Around every call but open. `length` is clocks for a bit stream, bytes
    // for an SPI stream, 0 otherwise.
    virtual void beforeCall(BridgeCall, ULONG /*length*/) {}
    virtual void afterCall(BridgeCall, ULONG /*length*/) {}

private:
    std::shared_ptr<Ch341Backend> inner_;
};

} // namespace vendrix
