// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time the CH341A spends on the wire for one command packet, instruction
// by instruction, by the bridge timing model: what the emulator takes, and
// what the estimates add up.

#include "link/usb/bridge_timing.h"
#include "link/usb/ch341_packets.h"

#include <span>

namespace vendrix::ch341usb {

// Wire time of one packet: each UIO sub-command an instruction (a delay also
// its microseconds), each SPI byte a byte time, other commands none.
double PacketWireUs(std::span<const uint8_t> packet, const BridgeTiming& timing);
// The packets of a transfer, in order.
size_t PacketCount(std::span<const uint8_t> out);
// A whole transfer: the wire time and packet cost of its packets, and a round
// trip when the program waits for its replies.
double TransferUs(const Transfer& transfer, const BridgeTiming& timing);

} // namespace vendrix::ch341usb
