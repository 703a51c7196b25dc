// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/usb_traffic_counter.h"

#include "link/usb/ch341_packets.h"
#include "link/usb/usb_wire_time.h"

#include <algorithm>

namespace vendrix {

// Tallies the packets, bytes, clocks and wire time of each transfer, then passes it on unchanged
// and counts the replies that came back.
UsbStatus UsbTrafficCounter::exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                                      unsigned timeoutMs)
{
    ++counts_.transfers;
    counts_.bytesOut += out.size();
    // Tested before the exchange, which may change the list: entries already there mean that the
    // caller waits for replies.
    if (!replies.empty())
        ++counts_.waited;
    for (size_t at = 0; at < out.size(); at += ch341usb::kPacketSize) {
        const auto packet = out.subspan(at, std::min(ch341usb::kPacketSize, out.size() - at));
        ++counts_.packets;
        counts_.wireUs += ch341usb::PacketWireUs(packet, timing_);
        // The command byte is no data: a 32-byte packet carries 31 SPI bytes. In a UIO stream,
        // what follows the first end mark is not counted.
        if (packet[0] == ch341usb::kCmdSpiStream)
            counts_.spiBytes += packet.size() - 1;
        else if (packet[0] == ch341usb::kCmdUioStream)
            counts_.bitClocks += static_cast<unsigned long>(
                std::count(packet.begin() + 1, std::find(packet.begin() + 1, packet.end(), ch341usb::kUioEnd),
                           ch341usb::kUioIn));
    }
    const UsbStatus status = inner().exchange(out, replies, timeoutMs);
    for (const auto& r : replies)
        counts_.replyPackets += r.empty() ? 0 : 1;
    return status;
}

} // namespace vendrix
