// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/open_failure_notice.h"

#include "link/usb_transport.h"

namespace vendrix {

std::string OpenFailureNotice::afterOpen(bool opened, const std::string& reason)
{
    const bool bridgeAbsent = reason.rfind(kUsbNoBridge, 0) == 0 || reason.rfind("no CH341A bridge at index", 0) == 0;
    if (opened || bridgeAbsent || reason.empty()) {
        reported_.clear(); // the next appearance is news again
        return {};
    }
    if (reason == reported_)
        return {};
    reported_ = reason;
    return reason;
}

} // namespace vendrix
