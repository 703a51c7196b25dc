// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/usb_ch341.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vendrix {
namespace {

// CH341SetOutput's enable bits for the low byte of data and direction.
constexpr ULONG kEnableDataLow = 0x01;
constexpr ULONG kEnableDirectionLow = 0x02;
// Set in `chipSelect` when the caller wants the stream to drive a chip-select line; streamSpi4
// refuses such calls.
constexpr ULONG kChipSelectEnable = 0x80;

BridgeError FailureOf(BridgeStatus status) { return {status, BridgeStatusText(status)}; }

// Ok is listed only to make the switch complete; run calls this for failures alone.
BridgeError FailureOf(UsbStatus status)
{
    switch (status) {
    case UsbStatus::Ok: break;
    case UsbStatus::Timeout: return FailureOf(BridgeStatus::TimedOut);
    case UsbStatus::NoDevice: return FailureOf(BridgeStatus::Gone);
    case UsbStatus::Stall: return FailureOf(BridgeStatus::Stalled);
    case UsbStatus::Overflow: return FailureOf(BridgeStatus::Overflowed);
    case UsbStatus::Failed: break;
    }
    return FailureOf(BridgeStatus::Failed);
}

} // namespace

UsbCh341::UsbCh341(std::shared_ptr<UsbTransport> transport, size_t bridgeIndex)
    : transport_(std::move(transport)), bridgeIndex_(bridgeIndex)
{
}

UsbCh341::~UsbCh341()
{
    std::lock_guard lock(mutex_);
    drop();
}

// Needs mutex_ held. Gives the bridge back to the transport, so the next open has to claim again.
void UsbCh341::drop()
{
    if (claimed_)
        transport_->release();
    claimed_ = false;
    open_ = false;
}

// Only notes the choice and closes. The bridge claimed before stays claimed until open sees that
// the index differs; until then, calls fail as Closed.
void UsbCh341::useBridge(size_t bridgeIndex)
{
    std::lock_guard lock(mutex_);
    bridgeIndex_ = bridgeIndex;
    open_ = false;
}

OpenResult UsbCh341::open()
{
    std::lock_guard lock(mutex_);
    const size_t bridge = bridgeIndex_;
    // A claim outlives close, so opening the same bridge again keeps the recorded pins and stream
    // mode. It is given up when another bridge was chosen or the board was unplugged in the
    // meantime.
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
    return OpenResult::Opened();
}

// Keeps the claim and sends nothing, so the pins stay as they were last set.
void UsbCh341::close()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

// Needs mutex_ held. On failure it records the reason for lastFailure: Closed when the bridge is
// claimed but not open, Absent when none is claimed.
bool UsbCh341::usable()
{
    if (claimed_ && open_)
        return true;
    failure_ = FailureOf(claimed_ ? BridgeStatus::Closed : BridgeStatus::Absent);
    return false;
}

BridgeError UsbCh341::lastFailure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

// Every USB exchange of this class passes through here, with mutex_ held. True means that each
// reply arrived with exactly the size the transfer lists, so callers can index the replies without
// checking; on false they must not use them.
bool UsbCh341::run(const ch341usb::Transfer& transfer, std::vector<std::vector<uint8_t>>& replies)
{
    // The number of entries tells the transport how many reply packets to wait for.
    replies.assign(transfer.replySizes.size(), {});
    const UsbStatus status = transport_->exchange(transfer.out, replies, kTimeoutMs);
    if (status == UsbStatus::NoDevice) {
        failure_ = FailureOf(status);
        // With the device gone there is nothing to drain; dropping the claim makes the next open
        // look for the bridge again.
        drop();
        return false;
    }
    if (status != UsbStatus::Ok) {
        failure_ = FailureOf(status);
        // Replies that arrive late would otherwise be read as the answer to the next call.
        transport_->discardPendingReplies();
        return false;
    }
    // A transport that hands back another number of replies than the
    // transfer asks for has paired them wrongly: none of them is trusted.
    if (replies.size() != transfer.replySizes.size()) {
        failure_ = FailureOf(replies.size() < transfer.replySizes.size() ? BridgeStatus::Short : BridgeStatus::Long);
        transport_->discardPendingReplies();
        return false;
    }
    for (size_t i = 0; i < replies.size(); ++i) {
        // A 40-byte SPI stream expects replies of 31 and 9 bytes; 31 and 8 fail as Short, because
        // the bytes could no longer be matched to their positions.
        if (replies[i].size() != transfer.replySizes[i]) {
            failure_ = FailureOf(replies[i].size() < transfer.replySizes[i] ? BridgeStatus::Short : BridgeStatus::Long);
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
    // D6 and D7 cannot be driven, so their bits are cleared: 0xFF is kept as 0x3F.
    pins.directions &= ch341usb::kUioPinMask;
    pins.levels &= ch341usb::kUioPinMask;
    // The wanted state is stored before it is sent. If the transfer fails, pinsSet_ turns false
    // and pinsOnChip sends this state again before the next stream.
    pins_ = pins;
    pinsSet_ = run(ch341usb::EncodeSetPins(pins));
    return pinsSet_;
}

// After a failed transfer nobody knows how much of it reached the pins, so the recorded state is
// sent once more before a stream builds on it. Costs no USB traffic while pinsSet_ holds.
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

bool UsbCh341::setD5D0(ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!usable())
        return false;
    return setPins({static_cast<uint8_t>(dirOut), static_cast<uint8_t>(dataOut)});
}

bool UsbCh341::setOutput(ULONG enable, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    if (!usable())
        return false;
    // Starts from the recorded pins because the chip is sent levels and directions together: with
    // enable 0x01 only the levels change, and the directions go out again as they were.
    ch341usb::UioPins pins = pins_;
    if (enable & kEnableDirectionLow)
        pins.directions = static_cast<uint8_t>(dirOut);
    if (enable & kEnableDataLow)
        pins.levels = static_cast<uint8_t>(dataOut);
    return setPins(pins);
}

bool UsbCh341::getInput(ULONG& status)
{
    std::lock_guard lock(mutex_);
    if (!usable())
        return false;
    std::vector<std::vector<uint8_t>> replies;
    if (!run(ch341usb::EncodeGetStatus(), replies))
        return false;
    // run has checked that there is one reply of 6 bytes, so this byte exists; it holds D7..D0.
    status = replies[0][0];
    return true;
}

bool UsbCh341::setStream(ULONG mode)
{
    std::lock_guard lock(mutex_);
    if (!usable())
        return false;
    // The bit order is not sent to the chip, which shifts the least significant bit first;
    // spiStream reverses the bytes when this is set. The other bits of `mode` are not used.
    msbFirst_ = (mode & 0x80) != 0;
    streamModeSet_ = run(ch341usb::EncodeStreamMode());
    return streamModeSet_;
}

bool UsbCh341::bitStreamSpi(ULONG length, uint8_t* buffer) { return bitStreamSpiKeeping(length, buffer, {}); }

bool UsbCh341::sendBitStream(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep, bool sample,
                             std::vector<std::vector<uint8_t>>& replies)
{
    if (length > kMaxBitStreamClocks || !usable())
        return false;
    if (length == 0)
        return true;
    // The encoder works out its steps from pins_, so the chip has to hold that state before the
    // stream starts.
    if (!pinsOnChip())
        return false;
    ch341usb::UioPins after = pins_;
    const ch341usb::Transfer transfer = ch341usb::EncodeBitStream(buffer, length, after, clockPauseUs_, keep, sample);
    // Recorded before the run, like in setPins: after a failure, the state the stream was to end
    // in is what pinsOnChip restores.
    pins_ = after;
    pinsSet_ = run(transfer, replies);
    return pinsSet_;
}

bool UsbCh341::bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    std::vector<std::vector<uint8_t>> replies;
    if (!sendBitStream(length, buffer, keep, true, replies))
        return false;
    // Packets split the clocks at uneven places, but each clock gives one sample, in order, so
    // counting through all the replies leads back to the entries.
    ULONG i = 0;
    for (const auto& reply : replies) {
        for (uint8_t sample : reply) {
            // Only D7 is replaced: entry 0x21 sampled with D7 high becomes 0xA1, and the other
            // bits of the sample are dropped.
            buffer[i] = static_cast<uint8_t>((buffer[i] & ~kPinD7) | (sample & kPinD7));
            ++i;
        }
    }
    return true;
}

bool UsbCh341::bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    std::vector<std::vector<uint8_t>> replies;
    // No reads are encoded, so no replies come back and the caller's buffer stays untouched.
    return sendBitStream(length, buffer, keep, false, replies);
}

bool UsbCh341::streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    // Only "no chip-select line" is used on our wiring; D0 must stay as it is.
    if (!usable() || (chipSelect & kChipSelectEnable))
        return false;
    return spiStream(length, buffer, {});
}

bool UsbCh341::streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                                 std::span<const ULONG> breaks)
{
    std::lock_guard lock(mutex_);
    if (!usable())
        return false;
    return spiStream(length, buffer, ZeroBytesKeeping(keep, breaks));
}

// Walks the runs in order and moves each one that would straddle two packets
// into the next packet with the fewest zero bytes, put at the latest place
// allowed before it (the stream's start, or a break) that moves no run
// already placed. A run no place can move is left as it falls.
std::vector<UsbCh341::ZeroBytes> UsbCh341::ZeroBytesKeeping(std::span<const ClockRun> keep,
                                                            std::span<const ULONG> breaks)
{
    constexpr size_t kBytes = ch341usb::kSpiBytesPerPacket;
    std::vector<ClockRun> runs(keep.begin(), keep.end());
    std::sort(runs.begin(), runs.end(), [](const ClockRun& a, const ClockRun& b) { return a.first < b.first; });
    // The start of the stream is a place for zeros even when the caller gives no breaks. Places
    // are byte indexes, while runs count clocks, eight to a byte.
    std::vector<size_t> places{0};
    places.insert(places.end(), breaks.begin(), breaks.end());
    std::sort(places.begin(), places.end());

    std::vector<ZeroBytes> zeros;
    size_t added = 0;
    std::optional<size_t> placedUpTo; // last byte of the last run placed
    for (const ClockRun& run : runs) {
        const size_t firstByte = run.first / 8;
        // A count of 0 is taken as 1, so the subtraction cannot put the last byte before the
        // first.
        const size_t lastByte = (run.first + std::max<ULONG>(run.count, 1) - 1) / 8;
        const size_t wireFirst = firstByte + added;
        const bool fits = wireFirst / kBytes == (lastByte + added) / kBytes;
        // A run that spans more than 31 bytes fits no packet wherever it starts, so no zeros are
        // spent on it.
        if (!fits && lastByte - firstByte < kBytes) {
            auto place = std::upper_bound(places.begin(), places.end(), firstByte);
            // The candidate is the last place at or before the run's first byte, and it must lie
            // past the runs already placed. If one of those ends in byte 12, a break at 10 would
            // shift or split it, while a break at 13 is allowed.
            if (place != places.begin() && (!placedUpTo || *std::prev(place) > *placedUpTo)) {
                const size_t at = *std::prev(place);
                // Clocks 240 to 255 are bytes 30 and 31, which fall into two packets. 31 - 30 % 31
                // = 1 zero byte moves them to wire bytes 31 and 32, both in the second packet.
                const size_t count = kBytes - wireFirst % kBytes;
                if (!zeros.empty() && zeros.back().at == at)
                    zeros.back().count += count;
                else
                    zeros.push_back({at, count});
                added += count;
            }
        }
        // The runs are sorted by their start, so an earlier one may still end later; the maximum
        // keeps its end protected.
        placedUpTo = std::max(placedUpTo.value_or(0), lastByte);
    }
    return zeros;
}

bool UsbCh341::spiStream(ULONG length, uint8_t* buffer, const std::vector<ZeroBytes>& zeros)
{
    if (length == 0)
        return true;
    if (!pinsOnChip() || !streamModeOnChip())
        return false;
    // ours[i]: the buffer byte that wire byte i carries, or none for a zero put in.
    std::vector<uint8_t> wire;
    std::vector<std::optional<ULONG>> ours;
    auto zero = zeros.begin();
    for (ULONG i = 0; i < length; ++i) {
        // `zeros` is in rising order of `at`, so one pass is enough. The zeros go out before the
        // buffer byte at that index.
        for (; zero != zeros.end() && zero->at == i; ++zero) {
            wire.insert(wire.end(), zero->count, 0x00);
            ours.insert(ours.end(), zero->count, std::nullopt);
        }
        wire.push_back(buffer[i]);
        ours.emplace_back(i);
    }
    if (msbFirst_) {
        for (auto& b : wire)
            b = ch341usb::ReverseBits(b);
    }
    std::vector<std::vector<uint8_t>> replies;
    // Records the pins as the SPI stream is taken to leave them, with SCLK and SDATA driven and
    // SCLK low. This comes before the run, so that a failed stream is followed by a resend of this
    // state.
    pins_.directions |= static_cast<uint8_t>(kPinD3 | kPinD5);
    pins_.levels &= static_cast<uint8_t>(~kPinD3);
    pinsSet_ = run(ch341usb::EncodeSpiStream(wire.data(), wire.size()), replies);
    if (!pinsSet_)
        return false;
    size_t i = 0;
    for (const auto& reply : replies) {
        for (uint8_t b : reply) {
            // Answers to inserted zeros are skipped, and the others go back to the byte they
            // belong to. The buffer is written only after run has succeeded, so a failed stream
            // leaves it as it was.
            if (i < ours.size() && ours[i])
                buffer[*ours[i]] = msbFirst_ ? ch341usb::ReverseBits(b) : b;
            ++i;
        }
    }
    return true;
}

} // namespace vendrix
