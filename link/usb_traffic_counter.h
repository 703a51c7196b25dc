// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transport that passes every USB transfer on and counts the traffic: on a
// real board the transfers the program waits for, not the clocks, set how
// long a command takes.

#include "link/bridge_timing.h"
#include "link/usb_transport.h"

#include <memory>

namespace vendrix {

struct UsbTrafficCounts {
    unsigned long transfers = 0; // bulk OUT transfers
    unsigned long bytesOut = 0;
    unsigned long replyPackets = 0; // bulk IN packets received
    unsigned long waited = 0;       // transfers whose replies the program waits for
    unsigned long bitClocks = 0;    // UIO clocks (one IN sample each)
    unsigned long spiBytes = 0;     // SPI stream bytes

    // Every transfer is waited for (the OUT, and its replies if any): one
    // round trip each, plus the wire time of the clocks and bytes it carries.
    double estimatedUs(const BridgeTiming& timing = BridgeTiming::RealBoard()) const
    {
        return timing.estimateUs(transfers, bitClocks, spiBytes);
    }
};

class UsbTrafficCounter : public UsbTransport {
public:
    explicit UsbTrafficCounter(std::shared_ptr<UsbTransport> inner) : inner_(std::move(inner)) {}

    const UsbTrafficCounts& counts() const { return counts_; }
    void reset() { counts_ = {}; }

    std::vector<UsbBridgeInfo> listBridges() override { return inner_->listBridges(); }
    std::vector<UsbBridgeInfo> listSerialModeChips() override { return inner_->listSerialModeChips(); }
    OpenResult claim(size_t n) override { return inner_->claim(n); }
    bool stillAttached() override { return inner_->stillAttached(); }
    void release() override { inner_->release(); }
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override;
    void discardPendingReplies() override { inner_->discardPendingReplies(); }

private:
    std::shared_ptr<UsbTransport> inner_;
    UsbTrafficCounts counts_;
};

} // namespace vendrix
