// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The echo of a stream: D7 senses SDATA behind D5's series resistor, so in
// every clock the part leaves alone the host reads back what it drove. A
// reply whose echo differs from what was sent is not the reply of these
// clocks (packets swapped, shifted or lost, a noisy or loose SDATA line):
// none of its samples can be trusted.

#include <cstdint>
#include <optional>
#include <span>

namespace vendrix {

// Who may drive SDATA in one clock of a stream.
enum class ClockRole : uint8_t {
    Host,        // only the host: the sample must be what it sent
    PartAnswers, // a read vector's turnaround, data and release bits
    Window,      // a wait-and-poll window: the part holds the line while busy
};

// Marks the read answers of the vectors in clocks (one byte a clock, bit 5:
// SDATA driven high) as the part frames them: zeros up to a 1, then 22
// bits; a vector with opcode 101 or 111 is a read, whose bits 11 to 21 the
// part may drive. Other clocks keep their role.
void MarkReadAnswers(std::span<const uint8_t> clocks, std::span<ClockRole> roles);

// The first clock whose sample (bit 7) is not what the host sent (bit 5)
// while only the host drove the line. A window whose last sample is high
// ends the check: the part was still busy there, the caller sees that from
// the window, and nothing after it is an answer.
std::optional<int> FirstEchoMismatch(std::span<const uint8_t> clocks, std::span<const ClockRole> roles);

} // namespace vendrix
