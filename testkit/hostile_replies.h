// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bus that hands the host replies that are not the replies of what it
// sent: packets swapped, duplicated or shifted by one, a reply that comes
// after its time-out and is taken for the next transfer's, a reply to an OUT
// the chip never saw, one sample flipped. USB checks every packet, so on a
// real board such replies come from a back end that pairs them wrongly, a
// counterfeit bridge or a noisy SDATA line; each packet has the right size,
// and no length check can tell.

#include "link/usb/usb_transport.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vendrix {

enum class HostileReply {
    Swapped,       // two reply packets of one transfer change places
    Duplicated,    // a reply packet comes twice, the next one never
    Shifted,       // the replies come one late: a stale packet first
    AfterTimeout,  // the transfer times out; its replies come as the next one's
    ToDroppedOut,  // the OUT never reaches the chip, the last replies come again
    FlippedSample, // one sampled bit of one reply is the other level
};

inline constexpr HostileReply kHostileReplies[] = {
    HostileReply::Swapped,      HostileReply::Duplicated,   HostileReply::Shifted,
    HostileReply::AfterTimeout, HostileReply::ToDroppedOut, HostileReply::FlippedSample,
};

const char* HostileReplyName(HostileReply kind);

using UsbReplies = std::vector<std::vector<uint8_t>>;

class HostileReplies : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    // The transfer `index` transfers from now (0: the next one) meets `kind`.
    void arm(HostileReply kind, long index, unsigned pick = 0);
    long transfers() const { return transfers_; }
    // The armed fault changed what the host got.
    bool struck() const { return struck_; }

    // A reply still on its way survives the host's discard of what is
    // queued: it comes as the next transfer's.
    UsbStatus exchange(std::span<const uint8_t> out, UsbReplies& replies, unsigned timeoutMs) override;

private:
    HostileReply kind_ = HostileReply::Swapped;
    long target_ = -1;
    unsigned pick_ = 0;
    long transfers_ = 0;
    bool struck_ = false;
    UsbReplies previous_;            // what the last transfer got
    std::optional<UsbReplies> late_; // replies still on their way
};

} // namespace vendrix
