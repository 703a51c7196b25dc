// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first check of the wiring doctor: is a CH341A there in the right mode,
// and can it be opened? Names what is wrong: no bridge, a CH341 in serial
// mode found instead, no permission, held by another program or a kernel
// driver. Opens the bridge (CH341OpenDevice) when it can.

#include "link/ch341.h"
#include "link/usb/usb_transport.h"

#include <cstddef>
#include <string>

namespace vendrix {

struct BridgeCheck {
    bool ok = false;
    std::string detail; // what was found; for a failure, the cause and the fix
};

// usb: the USB side the back end runs on, or nullptr for a bridge that is not
// on USB (the call-level simulated one). index: the bridge in bus order.
BridgeCheck CheckBridge(Ch341Bridge& bridge, UsbTransport* usb, size_t index);

} // namespace vendrix
