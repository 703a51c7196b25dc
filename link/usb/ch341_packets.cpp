// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/ch341_packets.h"

#include "link/ch341.h"

#include <algorithm>
#include <array>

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

void UioTransferBuilder::add(std::span<const uint8_t> group)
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

// The pins as the bit stream leaves them between its steps.
struct StreamPins {
    UioPins pins;
    bool sclkHigh = false;
};

// The sub-commands of one clock, from `state` on.
class ClockSteps {
public:
    ClockSteps(StreamPins& state, uint8_t entry, bool sample, uint8_t pause)
    {
        const uint8_t keepLevels = static_cast<uint8_t>(state.pins.levels & ~(kD0 | kD3 | kD5));
        const bool release = (entry & kStreamReleaseSdata) != 0;
        const uint8_t directions = static_cast<uint8_t>(release ? state.pins.directions & ~kD5
                                                                : state.pins.directions | kD5);
        // A released D5 keeps its level: only a driven level reaches SDATA.
        const uint8_t d5 = release ? (state.pins.levels & kD5) : (entry & kD5);
        const uint8_t data = static_cast<uint8_t>(keepLevels | (entry & kD0) | d5);
        const bool directionChanges = directions != state.pins.directions;
        const bool sdataChanges = directionChanges || (!release && (data & kD5) != (state.pins.levels & kD5));
        if ((state.pins.levels & kD0) && !(data & kD0))
            push(static_cast<uint8_t>(kUioDelay | kXresPulseUs)); // XRES held its full pulse
        if (state.sclkHigh && sdataChanges)
            push(Out(state.pins.levels)); // SCLK falls with SDATA held
        if (directionChanges && release) {
            push(Direction(directions));
            push(Out(data));
        } else if (directionChanges) {
            push(Out(data)); // the level first: D5 starts driving at it
            push(Direction(directions));
        } else {
            push(Out(data));
        }
        push(Out(static_cast<uint8_t>(data | kD3)));
        if (sample)
            push(kUioIn);
        if (pause != 0)
            push(pause);
        state.pins.levels = data;
        state.pins.directions = directions;
        state.sclkHigh = true;
    }
    // SCLK falls right after the clock, with SDATA held: the part takes the
    // bit at that edge, so a run judged in time ends with it.
    void fallAfter(StreamPins& state)
    {
        push(Out(state.pins.levels));
        state.sclkHigh = false;
    }
    std::span<const uint8_t> steps() const { return std::span<const uint8_t>(steps_.data(), count_); }

private:
    void push(uint8_t step) { steps_[count_++] = step; }
    std::array<uint8_t, 10> steps_{};
    size_t count_ = 0;
};

// Bytes the clocks [first, first + count) take from `state`, with the fall
// after the last.
size_t RunBytes(StreamPins state, const uint8_t* entries, size_t count, bool sample, uint8_t pause)
{
    size_t bytes = 1;
    for (size_t i = 0; i < count; ++i)
        bytes += ClockSteps(state, entries[i], sample, pause).steps().size();
    return bytes;
}

} // namespace

Transfer EncodeBitStream(const uint8_t* entries, size_t count, UioPins& pins, unsigned pauseUs,
                         std::span<const ClockRun> keep, bool sample)
{
    const uint8_t pause = pauseUs == 0 ? 0 : static_cast<uint8_t>(kUioDelay | std::min(pauseUs, kUioMaxDelayUs));
    UioTransferBuilder uio;
    StreamPins state{pins, false};
    // D5 drives from the start unless the first clock releases it.
    const bool releasedFirst = count > 0 && (entries[0] & kStreamReleaseSdata);
    state.pins.directions |= kD0 | kD3 | (releasedFirst ? 0 : kD5);
    state.pins.levels &= static_cast<uint8_t>(~kD3);
    uio.add({Direction(state.pins.directions)});
    size_t runEnd = 0; // clocks before this index belong to the current run
    bool pausedRun = true;
    for (size_t i = 0; i < count; ++i) {
        if (const ClockRun* run = RunStartingAt(keep, i)) {
            const size_t n = std::min<size_t>(run->count, count - i);
            const size_t pausedBytes = RunBytes(state, entries + i, n, sample, pause);
            pausedRun = pause == 0 || pausedBytes <= kUioRoom;
            uio.reserve(pausedRun ? pausedBytes : RunBytes(state, entries + i, n, sample, 0));
            runEnd = i + n;
        }
        const bool paused = pause != 0 && (i >= runEnd || pausedRun);
        ClockSteps clock(state, entries[i], sample, paused ? pause : 0);
        if (i + 1 == runEnd)
            clock.fallAfter(state);
        uio.add(clock.steps());
    }
    if (state.sclkHigh)
        uio.add({Out(state.pins.levels)}); // SCLK rests low
    pins = state.pins;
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
