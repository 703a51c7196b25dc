// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which bridge back end a front end drives, from its start options: the real
// CH341A board (libusb), or the simulated programmer with a part attached,
// either at the call level or as the real USB back end over the USB-level
// emulator; optionally paced like a real board, traced to a file and its
// wire dumped as a VCD. The window and the command line both start through
// here.

#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "link/usb/usb_transport.h"
#include "sim/ch341/simulated_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace vendrix {

struct BridgeChoice {
    std::string simulatePart;                              // empty: the real bridge
    bool supplySwitch = false;                             // the simulated board switches the target's supply with D0
    bool paced = false;                                    // the simulated bridge takes as long as a real board
    std::string traceFile;                                 // empty: no trace
    std::string vcdFile;                                   // empty: no dump of the wire
    bool usbEmulator = false;                              // simulating: the USB back end over the USB-level emulator
    size_t deviceIndex = 0;                                // bridge call index 0 means this CH341A, in bus order
    sim::WiringFault wiringFault = sim::WiringFault::None; // simulating: a fault in the board's wiring
};

struct ChosenBridge {
    std::shared_ptr<Ch341Backend> backend;           // nullptr: no back end (every call fails)
    std::shared_ptr<sim::SimulatedCh341> simulated;  // the simulated board, when simulating at the call level
    std::shared_ptr<sim::UsbCh341Emulator> emulator; // the emulated USB bus, with --usb-emulator
    std::shared_ptr<UsbTransport> usb;               // the USB side (libusb or emulator), for listing bridges
    std::shared_ptr<UsbCh341> usbBridge; // the USB back end under any pacing or trace, to choose another bridge
    std::unique_ptr<std::ostream> trace; // keeps the trace file open
    std::string error;                   // why nothing could be chosen

    bool ok() const { return error.empty(); }
    bool isSimulated() const { return simulated != nullptr || emulator != nullptr; }
};

// Builds the back end; does not open it. Fails for an unknown
// part name or a trace or VCD file that cannot be written.
ChosenBridge ChooseBridge(const BridgeChoice& choice);

} // namespace vendrix
