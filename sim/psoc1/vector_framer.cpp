// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/vector_framer.h"

namespace vendrix::sim {
namespace {

constexpr int kAddressEnd = 11; // opcode (3) + address (8)
constexpr int kTrailerBits = 3;

} // namespace

VectorFramer::Event VectorFramer::push(bool bit)
{
    if (received_ == 0) {
        if (!bit)
            return Event::None;
        bits_ = 0;
    }
    bits_ = (bits_ << 1) | (bit ? 1u : 0u);
    ++received_;
    // The bits 101 and 11111000 make bits_ 5F8 here: opcode 5 (ReadMemory), address F8.
    if (received_ == kAddressEnd) {
        vector_.opcode = static_cast<IsspOpcode>(bits_ >> 8);
        vector_.address = static_cast<uint8_t>(bits_ & 0xFF);
        return Event::AddressKnown;
    }
    if (received_ == kVectorBits) {
        // bits_ has kept growing since the address, so the shift drops the trailer and the mask
        // drops opcode and address. Only received_ is reset; vector() stays readable.
        vector_.data = static_cast<uint8_t>((bits_ >> kTrailerBits) & 0xFF);
        received_ = 0;
        return Event::VectorDone;
    }
    return Event::None;
}

} // namespace vendrix::sim
