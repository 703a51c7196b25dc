// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/usb_trace_transport.h"

#include "link/usb/ch341_packets.h"

#include <cstdio>
#include <ostream>

namespace vendrix {
namespace {

void WriteBytes(std::ostream& out, std::span<const uint8_t> bytes)
{
    char hex[4];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        out << hex;
    }
}

const char* StatusText(UsbStatus s)
{
    switch (s) {
    case UsbStatus::Ok: return "ok";
    case UsbStatus::Timeout: return "timed out";
    case UsbStatus::NoDevice: return "bridge gone";
    case UsbStatus::Stall: return "stalled";
    case UsbStatus::Overflow: return "overflowed";
    case UsbStatus::Failed: return "failed";
    }
    return "?";
}

} // namespace

OpenResult UsbTraceTransport::claim(size_t n)
{
    OpenResult r = inner().claim(n);
    out_ << "  usb claim bridge " << n << ": " << (r.ok ? "ok" : r.reason) << "\n";
    return r;
}

// Not traced: the bridge is released as the program ends, when the trace
// file may already be closed.
void UsbTraceTransport::release() { inner().release(); }

// One line per 32-byte command packet out, one per reply packet back.
UsbStatus UsbTraceTransport::exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                                      unsigned timeoutMs)
{
    out_ << "  usb bulk out " << out.size() << " bytes, " << replies.size() << " replies expected\n";
    for (size_t at = 0; at < out.size(); at += ch341usb::kPacketSize) {
        out_ << "    >";
        WriteBytes(out_, out.subspan(at, std::min(ch341usb::kPacketSize, out.size() - at)));
        out_ << "\n";
    }
    const UsbStatus status = inner().exchange(out, replies, timeoutMs);
    for (const auto& reply : replies) {
        if (reply.empty())
            continue;
        out_ << "    <";
        WriteBytes(out_, reply);
        out_ << "\n";
    }
    if (status != UsbStatus::Ok)
        out_ << "  usb " << StatusText(status) << "\n";
    return status;
}

} // namespace vendrix
