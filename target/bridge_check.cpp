// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/bridge_check.h"

#include "link/ch341.h"

#include <cstdio>

namespace vendrix {
namespace {

std::string Where(const UsbBridgeInfo& info)
{
    char text[40];
    std::snprintf(text, sizeof text, "bus %03d address %03d", info.bus, info.address);
    return text;
}

std::string UsbId(uint16_t productId)
{
    char text[16];
    std::snprintf(text, sizeof text, "1A86:%04X", productId);
    return text;
}

BridgeCheck NoBridgeAt(UsbTransport& usb, size_t index, size_t attached)
{
    const auto serial = usb.listSerialModeChips();
    if (!serial.empty()) {
        const UsbBridgeInfo& chip = serial.front();
        return {false, "a CH341 in serial mode (" + UsbId(chip.productId) + ", " + Where(chip) +
                           ") found instead of a CH341A bridge (1A86:5512): move the board's mode jumper off "
                           "\"UART\" to the I2C/SPI position, then plug the board in again"};
    }
    if (attached == 0)
        return {false, std::string(kUsbNoBridge) + " (1A86:5512): plug the board in; try another USB cable or port"};
    return {false, UsbNoBridgeAt(index) + " (" + std::to_string(attached) + " attached; --device picks one)"};
}

} // namespace

BridgeCheck CheckBridge(Ch341Bridge& bridge, UsbTransport* usb, size_t index)
{
    UsbBridgeInfo info;
    if (usb) {
        const auto bridges = usb->listBridges();
        if (index >= bridges.size())
            return NoBridgeAt(*usb, index, bridges.size());
        info = bridges[index];
        if (!info.canOpen) {
            std::string why = info.whyNot;
            if (!info.kernelDriver.empty())
                why += " (the kernel driver " + info.kernelDriver + " is bound to it)";
            return {false, why};
        }
    }
    if (bridge.CH341OpenDevice() == kCh341NoDevice)
        return {false, bridge.lastOpenError().text};
    if (!usb)
        return {true, "simulated CH341A opened"};
    std::string detail = "CH341A at " + Where(info) + " opened";
    if (!info.kernelDriver.empty())
        detail += "; the kernel driver " + info.kernelDriver + " was bound to it and stays detached while Vendrix runs";
    return {true, detail};
}

} // namespace vendrix
