// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UsbTransport on libusb-1.0: the real CH341A boards.

#include "link/usb/usb_transport.h"

#include <memory>

namespace vendrix {

std::shared_ptr<UsbTransport> MakeLibusbTransport();

} // namespace vendrix
