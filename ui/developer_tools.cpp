// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/developer_tools.h"

#include "link/ch341.h"
#include "target/vectors.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vendrix::ui {
namespace {

// Builds a table of packed bit vectors as source text, and times a fixed load on the bridge; the
// two jobs share no state.
constexpr int kOffsetFirstBit = 5; // the six offset bits sit at characters 5..10
constexpr int kOffsetBits = 6;

// Packs the first character into bit 7, so "00000101" gives 0x05; bits needs at least first + 8
// characters.
uint8_t PackEight(const std::string& bits, size_t first)
{
    uint8_t byte = 0;
    // The codes of '0' and '1' differ only in their lowest bit, so the mask yields the digit.
    for (size_t i = 0; i < 8; ++i)
        byte = static_cast<uint8_t>((byte << 1) | (bits[first + i] & 1));
    return byte;
}

} // namespace

std::string WriteBytesTableText()
{
    std::string text;
    for (int offset = 0; offset < 64; ++offset) {
        std::string vector = WRITE_BYTE;
        // Bit 0 goes to character 10 and bit 5 to character 5: offset 5 is written as 000101.
        for (int bit = 0; bit < kOffsetBits; ++bit)
            vector[kOffsetFirstBit + kOffsetBits - 1 - bit] = ((offset >> bit) & 1) ? '1' : '0';
        // An entry takes 16 characters and the terminator, so it fits.
        char entry[32];
        std::snprintf(entry, sizeof entry, ", 0x%02X,0x%02X,0x%02X", PackEight(vector, 0), PackEight(vector, 8),
                      PackEight(vector, 16));
        text += entry;
    }
    return text;
}

std::optional<long long> RunBridgeSpeedTest(Ch341Bridge& bridge)
{
    if (bridge.CH341OpenDevice() == kCh341NoDevice)
        return std::nullopt;
    bridge.CH341Set_D5_D0(0x29, 0x01);
    // Timing starts after opening and pin setup, but includes refilling the buffer.
    const auto start = std::chrono::steady_clock::now();
    std::array<uint8_t, 1000> buffer{};
    for (int round = 0; round < 100; ++round) {
        // Refilled every time: the call returns the sampled input in it.
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<uint8_t>(i % 256);
        bridge.CH341BitStreamSPI(500, buffer.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    bridge.CH341CloseDevice();
    // The cast drops any fraction of a millisecond.
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

} // namespace vendrix::ui
