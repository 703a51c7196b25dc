// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/hostile_replies.h"

#include "link/usb/ch341_packets.h"

#include <algorithm>
#include <utility>

namespace vendrix {

const char* HostileReplyName(HostileReply kind)
{
    switch (kind) {
    case HostileReply::Swapped: return "swapped";
    case HostileReply::Duplicated: return "duplicated";
    case HostileReply::Shifted: return "shifted";
    case HostileReply::AfterTimeout: return "after its time-out";
    case HostileReply::ToDroppedOut: return "to a dropped OUT";
    case HostileReply::FlippedSample: return "one flipped sample";
    }
    return "";
}

namespace {

// The next packet after `first` with its size, if any.
std::optional<size_t> SameSizeAfter(const UsbReplies& replies, size_t first)
{
    for (size_t i = first + 1; i < replies.size(); ++i)
        if (replies[i].size() == replies[first].size())
            return i;
    return std::nullopt;
}

bool FlipOneSample(std::span<const uint8_t> out, unsigned pick, UsbReplies& replies)
{
    if (replies.empty())
        return false;
    auto& packet = replies[pick % replies.size()];
    if (packet.empty())
        return false;
    uint8_t& byte = packet[(pick / replies.size()) % packet.size()];
    // An SPI reply holds a sample in every bit; a pin read or a bit-stream
    // clock holds SDATA in bit 7.
    const bool spi = !out.empty() && out[0] == ch341usb::kCmdSpiStream;
    byte ^= static_cast<uint8_t>(spi ? 1u << (pick % 8) : 0x80u);
    return true;
}

// The replies one transfer gets under `kind` (one that keeps the chip's
// transfer and its status), from the replies the chip sent for it (`own`)
// and for the transfer before (`previous`); `pick` chooses the packet and
// the bit. False when the fault has nothing to act on here.
bool MangleReplies(HostileReply kind, std::span<const uint8_t> out, unsigned pick, const UsbReplies& previous,
                   UsbReplies& own)
{
    switch (kind) {
    case HostileReply::Swapped:
    case HostileReply::Duplicated: {
        if (own.size() < 2)
            return false;
        const size_t first = pick % own.size();
        const std::optional<size_t> second = SameSizeAfter(own, first);
        if (!second || own[first] == own[*second])
            return false;
        if (kind == HostileReply::Swapped)
            std::swap(own[first], own[*second]);
        else
            own[*second] = own[first];
        return true;
    }
    case HostileReply::Shifted:
        if (own.empty() || previous.empty())
            return false;
        std::rotate(own.rbegin(), own.rbegin() + 1, own.rend());
        own.front() = previous.back();
        return true;
    case HostileReply::FlippedSample: return FlipOneSample(out, pick, own);
    case HostileReply::AfterTimeout: // these change the transfer itself: see exchange
    case HostileReply::ToDroppedOut: break;
    }
    return false;
}

} // namespace

void HostileReplies::arm(HostileReply kind, long index, unsigned pick)
{
    kind_ = kind;
    target_ = transfers_ + index;
    pick_ = pick;
    struck_ = false;
}

UsbStatus HostileReplies::exchange(std::span<const uint8_t> out, UsbReplies& replies, unsigned timeoutMs)
{
    const long index = transfers_++;
    UsbStatus status = UsbStatus::Ok;
    if (index == target_ && kind_ == HostileReply::ToDroppedOut) {
        // The chip never saw it; the bridge answers with what it sent last.
        struck_ = !previous_.empty();
        if (struck_)
            replies = previous_;
        else
            status = UsbStatus::Timeout;
    } else {
        status = inner().exchange(out, replies, timeoutMs);
        if (status == UsbStatus::Ok && late_) {
            // The late replies come first and are taken for this transfer's.
            replies = std::exchange(late_, std::nullopt).value();
        } else if (status == UsbStatus::Ok && index == target_) {
            if (kind_ == HostileReply::AfterTimeout) {
                late_ = replies;
                struck_ = true;
                replies.clear();
                return UsbStatus::Timeout;
            }
            struck_ = MangleReplies(kind_, out, pick_, previous_, replies);
        }
    }
    if (status == UsbStatus::Ok && !replies.empty())
        previous_ = replies;
    return status;
}

} // namespace vendrix
