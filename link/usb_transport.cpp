// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb_transport.h"

namespace vendrix {

std::string UsbNoBridgeAt(size_t n) { return "no CH341A bridge at index " + std::to_string(n); }

} // namespace vendrix
