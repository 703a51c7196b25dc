// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/open_failure_notice.h"

namespace vendrix {

std::string OpenFailureNotice::afterOpen(bool opened, const BridgeError& why)
{
    const std::string& reason = why.text;
    const bool bridgeAbsent = why.status == BridgeStatus::Absent || why.status == BridgeStatus::NoBackEnd;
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
