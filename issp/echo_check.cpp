// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/echo_check.h"

#include <algorithm>

namespace vendrix {
namespace {

// Compares the sent bit with the sampled bit of each clock, as far as the roles allow. For a
// stream with reads, MarkReadAnswers() has to run first, because it gives the answer clocks the
// role that FirstEchoMismatch() skips; it marks no windows, so those must come from the caller.
// Both look no further than the shorter of their two spans.
constexpr int kVectorBits = 22;
constexpr int kFirstAnswerBit = 11; // after the opcode and the address
constexpr int kLastAnswerBit = 21;  // the part lets go within half a clock of its last data bit

bool SentHigh(uint8_t clock) { return (clock & 0x20) != 0; }
bool SampledHigh(uint8_t clock) { return (clock & 0x80) != 0; }

} // namespace

void MarkReadAnswers(std::span<const uint8_t> clocks, std::span<ClockRole> roles)
{
    const size_t count = std::min(clocks.size(), roles.size());
    size_t i = 0;
    while (i < count) {
        if (!SentHigh(clocks[i])) {
            ++i;
            continue;
        }
        // The first bit is known to be 1, so the third alone tells 101 and 111 from 100 and 110.
        const bool read = i + 2 < count && SentHigh(clocks[i + 2]);
        if (read) {
            const size_t last = std::min(count, i + kLastAnswerBit + 1);
            for (size_t k = i + kFirstAnswerBit; k < last; ++k)
                roles[k] = ClockRole::PartAnswers;
        }
        i += kVectorBits;
    }
}

std::optional<int> FirstEchoMismatch(std::span<const uint8_t> clocks, std::span<const ClockRole> roles)
{
    const size_t count = std::min(clocks.size(), roles.size());
    for (size_t i = 0; i < count; ++i) {
        switch (roles[i]) {
        case ClockRole::PartAnswers: break;
        case ClockRole::Window: {
            size_t end = i;
            while (end < count && roles[end] == ClockRole::Window)
                ++end;
            if (SampledHigh(clocks[end - 1]))
                return std::nullopt;
            // The loop's own increment then lands on the first clock after the window.
            i = end - 1;
            break;
        }
        case ClockRole::Host:
            if (SentHigh(clocks[i]) != SampledHigh(clocks[i]))
                return static_cast<int>(i);
            break;
        }
    }
    return std::nullopt;
}

} // namespace vendrix
