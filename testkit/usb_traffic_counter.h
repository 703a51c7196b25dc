// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transport that passes every USB transfer on and counts the traffic: on a
// real board the transfers the program waits for, then the packets, and only
// then the clocks set how long a command takes.

#include "link/usb/bridge_timing.h"
#include "link/usb/usb_transport.h"

#include <memory>

namespace vendrix {

struct UsbTrafficCounts {
    unsigned long transfers = 0; // bulk OUT transfers
    unsigned long packets = 0;   // command packets in them
    unsigned long bytesOut = 0;
    unsigned long replyPackets = 0; // bulk IN packets received
    unsigned long waited = 0;       // transfers whose replies the program waits for
    unsigned long bitClocks = 0;    // UIO clocks (one IN sample each)
    unsigned long spiBytes = 0;     // SPI stream bytes
    double wireUs = 0.0;            // instructions, clocks and bytes on the wire

    // A round trip for each waited transfer, the packet cost of every packet
    // and the wire time of what they carry; bus pauses are not counted.
    double estimatedUs(const BridgeTiming& timing = BridgeTiming::RealBoard()) const
    {
        return timing.estimateUs(waited, packets, wireUs);
    }
};

class UsbTrafficCounter : public ForwardingTransport {
public:
    // Wire times by `timing`'s instruction, delay and SPI byte times.
    explicit UsbTrafficCounter(std::shared_ptr<UsbTransport> inner,
                               const BridgeTiming& timing = BridgeTiming::RealBoard())
        : ForwardingTransport(std::move(inner)), timing_(timing)
    {
    }

    const UsbTrafficCounts& counts() const { return counts_; }
    void reset() { counts_ = {}; }

    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override;

private:
    BridgeTiming timing_;
    UsbTrafficCounts counts_;
};

} // namespace vendrix
