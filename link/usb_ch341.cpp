// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb_ch341.h"

#include <algorithm>
#include <string>

namespace vendrix {
namespace {

// CH341SetOutput's enable bits for the low byte of data and direction.
constexpr ULONG kEnableDataLow = 0x01;
constexpr ULONG kEnableDirectionLow = 0x02;
constexpr ULONG kChipSelectEnable = 0x80;

const char* FailureOf(UsbStatus status)
{
    switch (status) {
    case UsbStatus::Ok: break;
    case UsbStatus::Timeout: return "timed out";
    case UsbStatus::NoDevice: return "lost the bridge";
    case UsbStatus::Stall: return "stalled";
    case UsbStatus::Overflow: return "overflowed";
    case UsbStatus::Failed: return "failed";
    }
    return "failed";
}

} // namespace

UsbCh341::UsbCh341(std::shared_ptr<UsbTransport> transport, size_t firstBridge)
    : transport_(std::move(transport)), firstBridge_(firstBridge)
{
}

UsbCh341::~UsbCh341()
{
    std::lock_guard lock(mutex_);
    drop();
}

void UsbCh341::drop()
{
    if (claimed_)
        transport_->release();
    claimed_ = false;
    open_ = false;
}

OpenResult UsbCh341::open(ULONG index)
{
    std::lock_guard lock(mutex_);
    const size_t bridge = firstBridge_ + index;
    if (claimed_ && (claimedBridge_ != bridge || !transport_->stillAttached()))
        drop();
    if (!claimed_) {
        OpenResult r = transport_->claim(bridge);
        if (!r.ok)
            return r;
        claimed_ = true;
        claimedBridge_ = bridge;
        msbFirst_ = false;
        streamModeSet_ = true;
        pins_ = {};
        pinsSet_ = true;
    }
    open_ = true;
    openIndex_ = index;
    return {true, {}};
}

void UsbCh341::close(ULONG index)
{
    std::lock_guard lock(mutex_);
    if (open_ && index == openIndex_)
        open_ = false;
}

bool UsbCh341::usable(ULONG index)
{
    if (claimed_ && open_ && index == openIndex_)
        return true;
    failure_ = claimed_ ? "found the bridge closed" : "found no bridge";
    return false;
}

std::string UsbCh341::lastFailure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

bool UsbCh341::run(const ch341usb::Transfer& transfer, std::vector<std::vector<uint8_t>>& replies)
{
    replies.assign(transfer.replySizes.size(), {});
    const UsbStatus status = transport_->exchange(transfer.out, replies, kTimeoutMs);
    if (status == UsbStatus::NoDevice) {
        failure_ = FailureOf(status);
        drop();
        return false;
    }
    if (status != UsbStatus::Ok) {
        failure_ = FailureOf(status);
        transport_->discardPendingReplies();
        return false;
    }
    for (size_t i = 0; i < replies.size(); ++i) {
        if (replies[i].size() != transfer.replySizes[i]) {
            failure_ = replies[i].size() < transfer.replySizes[i] ? "came back short" : "came back too long";
            transport_->discardPendingReplies();
            return false;
        }
    }
    return true;
}

bool UsbCh341::run(const ch341usb::Transfer& transfer)
{
    std::vector<std::vector<uint8_t>> replies;
    return run(transfer, replies);
}

bool UsbCh341::setPins(ch341usb::UioPins pins)
{
    pins.directions &= ch341usb::kUioPinMask;
    pins.levels &= ch341usb::kUioPinMask;
    pins_ = pins;
    pinsSet_ = run(ch341usb::EncodeSetPins(pins));
    return pinsSet_;
}

bool UsbCh341::pinsOnChip()
{
    if (!pinsSet_)
        pinsSet_ = run(ch341usb::EncodeSetPins(pins_));
    return pinsSet_;
}

bool UsbCh341::streamModeOnChip()
{
    if (!streamModeSet_)
        streamModeSet_ = run(ch341usb::EncodeStreamMode());
    return streamModeSet_;
}

bool UsbCh341::setD5D0(ULONG index, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!usable(index))
        return false;
    return setPins({static_cast<uint8_t>(dirOut), static_cast<uint8_t>(dataOut)});
}

bool UsbCh341::setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!usable(index))
        return false;
    ch341usb::UioPins pins = pins_;
    if (enable & kEnableDirectionLow)
        pins.directions = static_cast<uint8_t>(dirOut);
    if (enable & kEnableDataLow)
        pins.levels = static_cast<uint8_t>(dataOut);
    return setPins(pins);
}

bool UsbCh341::getInput(ULONG index, ULONG& status)
{
    std::lock_guard lock(mutex_);
    if (!usable(index))
        return false;
    std::vector<std::vector<uint8_t>> replies;
    if (!run(ch341usb::EncodeGetStatus(), replies))
        return false;
    status = replies[0][0];
    return true;
}

bool UsbCh341::setStream(ULONG index, ULONG mode)
{
    std::lock_guard lock(mutex_);
    if (!usable(index))
        return false;
    msbFirst_ = (mode & 0x80) != 0;
    streamModeSet_ = run(ch341usb::EncodeStreamMode());
    return streamModeSet_;
}

bool UsbCh341::bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer)
{
    return bitStreamSpiKeeping(index, length, buffer, {});
}

bool UsbCh341::bitStreamSpiKeeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    if (length > kMaxBitStreamClocks || !usable(index))
        return false;
    if (length == 0)
        return true;
    if (!pinsOnChip())
        return false;
    ch341usb::UioPins after = pins_;
    const ch341usb::Transfer transfer = ch341usb::EncodeBitStream(buffer, length, after, clockPauseUs_, keep);
    std::vector<std::vector<uint8_t>> replies;
    pins_ = after;
    pinsSet_ = run(transfer, replies);
    if (!pinsSet_)
        return false;
    ULONG i = 0;
    for (const auto& reply : replies) {
        for (uint8_t sample : reply) {
            buffer[i] = static_cast<uint8_t>((buffer[i] & ~kPinD7) | (sample & kPinD7));
            ++i;
        }
    }
    return true;
}

bool UsbCh341::streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    // Only "no chip-select line" is used on our wiring; D0 must stay as it is.
    if (!usable(index) || (chipSelect & kChipSelectEnable))
        return false;
    return spiStream(length, buffer, 0);
}

bool UsbCh341::streamSpi4Keeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    if (!usable(index))
        return false;
    return spiStream(length, buffer, LeadBytesKeeping(keep));
}

// The fewest zero bytes ahead of the stream that put every kept run inside
// one packet (none when no number does).
size_t UsbCh341::LeadBytesKeeping(std::span<const ClockRun> keep)
{
    constexpr size_t kClocksPerPacket = 8 * ch341usb::kSpiBytesPerPacket;
    for (size_t lead = 0; lead < ch341usb::kSpiBytesPerPacket; ++lead) {
        const bool fits = std::all_of(keep.begin(), keep.end(), [&](const ClockRun& run) {
            const size_t first = 8 * lead + run.first;
            const size_t last = first + std::max<ULONG>(run.count, 1) - 1;
            return first / kClocksPerPacket == last / kClocksPerPacket;
        });
        if (fits)
            return lead;
    }
    return 0;
}

bool UsbCh341::spiStream(ULONG length, uint8_t* buffer, size_t leadBytes)
{
    if (length == 0)
        return true;
    if (!pinsOnChip() || !streamModeOnChip())
        return false;
    std::vector<uint8_t> wire(leadBytes, 0x00);
    wire.insert(wire.end(), buffer, buffer + length);
    if (msbFirst_) {
        for (auto& b : wire)
            b = ch341usb::ReverseBits(b);
    }
    std::vector<std::vector<uint8_t>> replies;
    pins_.directions |= static_cast<uint8_t>(kPinD3 | kPinD5);
    pins_.levels &= static_cast<uint8_t>(~kPinD3);
    pinsSet_ = run(ch341usb::EncodeSpiStream(wire.data(), wire.size()), replies);
    if (!pinsSet_)
        return false;
    size_t i = 0;
    for (const auto& reply : replies) {
        for (uint8_t b : reply) {
            if (i >= leadBytes)
                buffer[i - leadBytes] = msbFirst_ ? ch341usb::ReverseBits(b) : b;
            ++i;
        }
    }
    return true;
}

} // namespace vendrix
