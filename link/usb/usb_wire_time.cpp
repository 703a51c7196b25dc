// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/usb_wire_time.h"

#include <algorithm>

namespace vendrix::ch341usb {

double PacketWireUs(std::span<const uint8_t> packet, const BridgeTiming& timing)
{
    if (packet.empty())
        return 0.0;
    if (packet[0] == kCmdSpiStream)
        return timing.spiByteUs * static_cast<double>(packet.size() - 1);
    if (packet[0] != kCmdUioStream)
        return 0.0; // a status read or a mode setting: no clock, no pin change to wait for
    double us = 0.0;
    const auto end = std::find(packet.begin() + 1, packet.end(), kUioEnd);
    for (auto it = packet.begin() + 1; it != end; ++it) {
        us += timing.uioInstructionUs;
        if ((*it & kUioKindMask) == kUioDelay)
            us += *it & kUioPinMask;
    }
    return us;
}

size_t PacketCount(std::span<const uint8_t> out) { return (out.size() + kPacketSize - 1) / kPacketSize; }

double TransferUs(const Transfer& transfer, const BridgeTiming& timing)
{
    const std::span<const uint8_t> out(transfer.out);
    double us = transfer.replySizes.empty() ? 0.0 : timing.roundTripUs;
    for (size_t at = 0; at < out.size(); at += kPacketSize)
        us += timing.packetCostUs + PacketWireUs(out.subspan(at, std::min(kPacketSize, out.size() - at)), timing);
    return us;
}

} // namespace vendrix::ch341usb
