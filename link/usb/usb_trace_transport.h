// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transport that passes every USB transfer on and writes it, bytes out and
// reply packets back, to a text stream: the exact traffic of a run, for a
// --trace sent in with a report.

#include "link/usb/usb_transport.h"

#include <iosfwd>
#include <memory>

namespace vendrix {

class UsbTraceTransport : public ForwardingTransport {
public:
    UsbTraceTransport(std::shared_ptr<UsbTransport> inner, std::ostream& out)
        : ForwardingTransport(std::move(inner)), out_(out)
    {
    }

    OpenResult claim(size_t n) override;
    void release() override;
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override;

private:
    std::ostream& out_;
};

} // namespace vendrix
