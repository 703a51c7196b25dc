// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/usb_transport.h"

#include <chrono>

namespace vendrix {

double UsbTransport::nowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

std::string UsbNoBridgeAt(size_t n) { return "no CH341A bridge at index " + std::to_string(n); }

} // namespace vendrix
