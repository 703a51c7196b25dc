// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a failed CH341OpenDevice is worth telling the user: a bridge that is
// there but cannot be opened (no permission, used by another program) is
// reported once per appearance, with what to do; "no bridge" is not a
// message (the window shows "None"). The presence monitor feeds it the
// outcome of every open.

#include "link/bridge_status.h"

#include <string>

namespace vendrix {

class OpenFailureNotice {
public:
    // The text to report now, or an empty string.
    std::string afterOpen(bool opened, const BridgeError& why);

private:
    std::string reported_; // what was reported for the bridge as it is now
};

} // namespace vendrix
