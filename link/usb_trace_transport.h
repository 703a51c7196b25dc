// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transport that passes every USB transfer on and writes it, bytes out and
// reply packets back, to a text stream: the exact traffic of a run, for a
// --trace sent in with a report.

#include "link/usb_transport.h"

#include <iosfwd>
#include <memory>

namespace vendrix {

class UsbTraceTransport : public UsbTransport {
public:
    UsbTraceTransport(std::shared_ptr<UsbTransport> inner, std::ostream& out) : inner_(std::move(inner)), out_(out) {}

    std::vector<UsbBridgeInfo> listBridges() override { return inner_->listBridges(); }
    std::vector<UsbBridgeInfo> listSerialModeChips() override { return inner_->listSerialModeChips(); }
    OpenResult claim(size_t n) override;
    bool stillAttached() override { return inner_->stillAttached(); }
    void release() override;
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override;
    void discardPendingReplies() override { inner_->discardPendingReplies(); }
    double nowUs() override { return inner_->nowUs(); }

private:
    std::shared_ptr<UsbTransport> inner_;
    std::ostream& out_;
};

} // namespace vendrix
