// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wire: how a stream of ISSP clocks reaches the part through the bridge.
// The stream is one byte a clock (bit 5: SDATA driven high); the wire alone
// places those clocks in bridge calls, bytes and packets, and gives back
// each clock's sample in bit 7 of its byte, in place.
//
// Two wires:
//  - fast: the SPI stream (CH341StreamSPI4), 8 clocks a byte, led and broken
//    by whole zero bytes where the part ignores zeros.
//  - safe: the bit stream (CH341BitStreamSPI), one clock a step and a pause,
//    at most 765 clocks a call: slower, and clocked by the host instruction
//    by instruction, with D5 released wherever the part may drive SDATA.

#include "issp/echo_check.h"
#include "link/ch341.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vendrix {

enum class WireKind { Fast, Safe };

// "fast" or "safe".
std::string_view WireName(WireKind kind);
std::optional<WireKind> WireByName(std::string_view name);

// One transfer's worth of clocks.
struct WireStream {
    std::span<uint8_t> clocks; // one byte a clock; samples come back in bit 7
    int leadZeros = 0;         // zero clocks owed to the part, sent before the clocks
    // Clock indexes between two vectors, where the part ignores zero bits:
    // a wire may put zero clocks before them to place what follows.
    std::vector<int> breaks;
    // Runs of clocks (indexes into `clocks`) that the part judges in time:
    // they reach the pins without a bus pause inside them.
    std::vector<ClockRun> keep;
    // Who may drive SDATA in each clock (empty: the host in all): a wire that
    // can release D5 lets go of it where the part may drive.
    std::span<const ClockRole> roles;
};

class IsspWire {
public:
    virtual ~IsspWire() = default;
    virtual WireKind kind() const = 0;
    // The window clock whose sample shows that the part took the line: some
    // 10 us after a polled vector's last bit at this wire's clock rate, and
    // before the shortest function (about 60 us) lets it go again.
    virtual int answerClock() const = 0;
    // Window clocks from the answer on that stay with the vector's last bit.
    virtual int judgedWindowClocks() const = 0;
    // Sends the stream; false when a bridge call failed (the samples are then
    // no answer of the part).
    virtual bool send(Ch341Bridge& bridge, WireStream& stream) = 0;
};

std::unique_ptr<IsspWire> MakeWire(WireKind kind);

} // namespace vendrix
