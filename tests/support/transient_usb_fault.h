// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A USB transport that lets one chosen transfer fail and passes every other
// one on unchanged: a single transient fault on a bus that works again
// afterwards. Some faults strike before the chip sees the transfer, others
// after it has carried it out, as on a real bus.

#include "link/usb/usb_transport.h"

#include <memory>
#include <vector>

namespace vendrix::testing {

enum class TransientFault {
    TimeoutUnsent,    // the OUT transfer times out: the chip never sees it
    TimeoutReplyLost, // the chip carries it out; its replies never come
    Stall,            // the OUT endpoint stalls: not carried out
    Overflow,         // carried out; a reply overflows its buffer
    ShortReply,       // carried out; the first reply comes one byte short
    NoDevice,         // the bridge drops off the bus for that transfer
};

inline constexpr TransientFault kTransientFaults[] = {
    TransientFault::TimeoutUnsent, TransientFault::TimeoutReplyLost, TransientFault::Stall,
    TransientFault::Overflow,      TransientFault::ShortReply,       TransientFault::NoDevice,
};

inline const char* TransientFaultName(TransientFault fault)
{
    switch (fault) {
    case TransientFault::TimeoutUnsent: return "time-out before the chip";
    case TransientFault::TimeoutReplyLost: return "time-out after the chip";
    case TransientFault::Stall: return "stall";
    case TransientFault::Overflow: return "overflow";
    case TransientFault::ShortReply: return "short reply";
    case TransientFault::NoDevice: return "no device";
    }
    return "";
}

class TransientUsbFault : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    // The transfer `index` transfers from now (0: the next one) meets the fault.
    void arm(TransientFault fault, long index)
    {
        fault_ = fault;
        target_ = transfers_ + index;
        firedAt_ = -1;
        lasting_ = false;
    }
    // Not transient: that transfer and every later one meet the fault.
    void armFrom(TransientFault fault, long index)
    {
        arm(fault, index);
        lasting_ = true;
    }
    void disarm() { target_ = -1; }
    // Counts from here: transfer indices are relative to this point.
    void startCounting()
    {
        transfers_ = 0;
        target_ = -1;
        firedAt_ = -1;
    }
    // Transfers seen so far, and the one that failed (-1: none failed).
    long transfers() const { return transfers_; }
    long firedAt() const { return firedAt_; }
    // The OUT bytes of the transfer that failed first.
    const std::vector<uint8_t>& struck() const { return struck_; }

    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override
    {
        const long index = transfers_++;
        const bool struck = target_ >= 0 && (index == target_ || (lasting_ && index > target_));
        if (!struck)
            return inner().exchange(out, replies, timeoutMs);
        const long first = firedAt_;
        const std::vector<uint8_t> firstStruck = struck_;
        const UsbStatus status = strike(index, out, replies, timeoutMs);
        if (first >= 0) {
            firedAt_ = first;
            struck_ = firstStruck;
        }
        return status;
    }

private:
    UsbStatus strike(long index, std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                     unsigned timeoutMs)
    {
        firedAt_ = index;
        struck_.assign(out.begin(), out.end());
        switch (fault_) {
        case TransientFault::TimeoutUnsent: return UsbStatus::Timeout;
        case TransientFault::Stall: return UsbStatus::Stall;
        case TransientFault::NoDevice: return UsbStatus::NoDevice;
        case TransientFault::TimeoutReplyLost: inner().exchange(out, replies, timeoutMs); return UsbStatus::Timeout;
        case TransientFault::Overflow:
        case TransientFault::ShortReply: break;
        }
        const UsbStatus status = inner().exchange(out, replies, timeoutMs);
        // Both strike an IN packet: a transfer without replies goes through.
        if (status != UsbStatus::Ok || replies.empty() || replies[0].empty()) {
            firedAt_ = -1;
            return status;
        }
        if (fault_ == TransientFault::Overflow)
            return UsbStatus::Overflow;
        replies[0].pop_back();
        return UsbStatus::Ok;
    }

    TransientFault fault_ = TransientFault::Stall;
    long transfers_ = 0;
    long target_ = -1;
    long firedAt_ = -1;
    std::vector<uint8_t> struck_;
    bool lasting_ = false;
};

} // namespace vendrix::testing
