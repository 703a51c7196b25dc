// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/ch341_packets.h"

#include "link/ch341.h"

#include <algorithm>

namespace vendrix::ch341usb {
namespace {

constexpr uint8_t kD0 = static_cast<uint8_t>(kPinD0);
constexpr uint8_t kD3 = static_cast<uint8_t>(kPinD3);
constexpr uint8_t kD5 = static_cast<uint8_t>(kPinD5);

uint8_t Out(uint8_t levels) { return static_cast<uint8_t>(kUioOut | (levels & kUioPinMask)); }
uint8_t Direction(uint8_t directions) { return static_cast<uint8_t>(kUioDirection | (directions & kUioPinMask)); }

// Pads the packet begun at `start` to a whole packet, so the next one starts on a boundary.
void PadPacket(std::vector<uint8_t>& out, size_t start) { out.resize(start + kPacketSize, 0x00); }

} // namespace

uint8_t ReverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

void UioTransferBuilder::startPacket()
{
    if (packetOpen_)
        closePacket();
    if (!transfer_.out.empty())
        PadPacket(transfer_.out, packetStart_);
    packetStart_ = transfer_.out.size();
    packetReplies_ = 0;
    transfer_.out.push_back(kCmdUioStream);
    packetOpen_ = true;
}

void UioTransferBuilder::closePacket()
{
    transfer_.out.push_back(kUioEnd);
    if (packetReplies_ > 0)
        transfer_.replySizes.push_back(packetReplies_);
    packetOpen_ = false;
}

void UioTransferBuilder::reserve(size_t bytes)
{
    const size_t used = transfer_.out.size() - packetStart_ - 1;
    if (!packetOpen_ || used + bytes > kUioRoom)
        startPacket();
}

void UioTransferBuilder::add(std::initializer_list<uint8_t> group)
{
    reserve(group.size());
    for (uint8_t sub : group) {
        transfer_.out.push_back(sub);
        if (sub == kUioIn)
            ++packetReplies_;
    }
}

Transfer UioTransferBuilder::finish()
{
    if (packetOpen_)
        closePacket();
    Transfer done = std::move(transfer_);
    transfer_ = {};
    return done;
}

Transfer EncodeSetPins(UioPins pins)
{
    UioTransferBuilder uio;
    uio.add({Out(pins.levels), Direction(pins.directions)});
    return uio.finish();
}

Transfer EncodeGetStatus() { return {{kCmdGetStatus}, {kStatusReplySize}}; }

Transfer EncodeStreamMode()
{
    return {{kCmdI2cStream, static_cast<uint8_t>(kI2cSetMode | kI2cSpeed100k), kI2cEnd}, {}};
}

namespace {

// The keep run that starts at clock i, if any.
const ClockRun* RunStartingAt(std::span<const ClockRun> keep, size_t i)
{
    for (const ClockRun& run : keep)
        if (run.first == i && run.count > 0)
            return &run;
    return nullptr;
}

} // namespace

Transfer EncodeBitStream(const uint8_t* entries, size_t count, UioPins& pins, unsigned pauseUs,
                         std::span<const ClockRun> keep, bool sample)
{
    const uint8_t pause = static_cast<uint8_t>(kUioDelay | std::min(pauseUs, kUioMaxDelayUs));
    const size_t sampleSteps = sample ? 1 : 0;
    UioTransferBuilder uio;
    pins.directions |= kD0 | kD3 | kD5;
    pins.levels &= static_cast<uint8_t>(~kD3);
    uio.add({Direction(pins.directions)});
    size_t runEnd = 0; // clocks before this index belong to the current run
    bool pausedRun = true;
    for (size_t i = 0; i < count; ++i) {
        if (const ClockRun* run = RunStartingAt(keep, i)) {
            const size_t n = std::min<size_t>(run->count, count - i);
            pausedRun = pauseUs == 0 || n * (kUioStepsPerClock - 1 + sampleSteps) <= kUioRoom;
            uio.reserve(n * ((pausedRun ? kUioStepsPerClock : kUioStepsPerUnpausedClock) - 1 + sampleSteps));
            runEnd = i + n;
        }
        const bool paused = pauseUs != 0 && (i >= runEnd || pausedRun);
        const uint8_t data = static_cast<uint8_t>((pins.levels & ~(kD0 | kD5)) | (entries[i] & (kD0 | kD5)));
        const uint8_t high = static_cast<uint8_t>(data | kD3);
        if (sample && paused)
            uio.add({Out(data), Out(high), kUioIn, pause});
        else if (sample)
            uio.add({Out(data), Out(high), kUioIn});
        else if (paused)
            uio.add({Out(data), Out(high), pause});
        else
            uio.add({Out(data), Out(high)});
        pins.levels = data;
    }
    if (count > 0)
        uio.add({Out(pins.levels)}); // SCLK rests low
    return uio.finish();
}

Transfer EncodeSpiStream(const uint8_t* bytes, size_t count)
{
    Transfer t;
    for (size_t i = 0; i < count; i += kSpiBytesPerPacket) {
        const size_t n = std::min(kSpiBytesPerPacket, count - i);
        t.out.push_back(kCmdSpiStream);
        t.out.insert(t.out.end(), bytes + i, bytes + i + n);
        t.replySizes.push_back(n);
    }
    return t;
}

} // namespace vendrix::ch341usb
