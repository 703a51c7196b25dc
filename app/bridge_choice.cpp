// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/bridge_choice.h"

#include "link/usb/bridge_lock.h"
#include "link/usb/libusb_transport.h"
#include "link/usb/paced_backend.h"
#include "link/trace_backend.h"
#include "link/usb/usb_ch341.h"
#include "link/usb/usb_trace_transport.h"
#include "link/usb/vcd_backend.h"
#include "common/version_text.h"
#include "target/device_table.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vendrix {
namespace {

// The USB side: libusb for a real board, or one emulated bridge with the part on it.
std::shared_ptr<UsbTransport> ChooseUsb(const BridgeChoice& choice, ChosenBridge& chosen, sim::D0Wiring wiring)
{
    if (choice.simulatePart.empty())
        return WithBridgeLocks(MakeLibusbTransport(), DefaultBridgeLockDirectory());
    auto target = sim::SimulatedPsoc1::forPart(choice.simulatePart);
    if (!target)
        return nullptr;
    chosen.emulator = std::make_shared<sim::UsbCh341Emulator>();
    const size_t board = chosen.emulator->addBoard(std::move(target), wiring);
    chosen.emulator->setWiringFault(board, choice.wiringFault);
    return chosen.emulator;
}

// A file written from the start; nullptr and `error` saying why when it cannot be.
std::unique_ptr<std::ofstream> CreateFile(const std::string& path, const char* what, std::string& error)
{
    errno = 0;
    auto file = std::make_unique<std::ofstream>(path, std::ios::trunc);
    if (*file)
        return file;
    const int reason = errno;
    error = std::string("cannot write the ") + what + " " + path;
    if (reason != 0)
        error += std::string(": ") + std::strerror(reason);
    return nullptr;
}

} // namespace

ChosenBridge ChooseBridge(const BridgeChoice& choice)
{
    ChosenBridge chosen;
    const auto wiring = choice.supplySwitch ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres;
    const bool usb = choice.simulatePart.empty() || choice.usbEmulator;

    if (!choice.traceFile.empty()) {
        chosen.trace = CreateFile(choice.traceFile, "trace file", chosen.error);
        if (!chosen.trace)
            return chosen;
    }
    std::shared_ptr<std::ostream> vcd;
    if (!choice.vcdFile.empty()) {
        vcd = CreateFile(choice.vcdFile, "VCD file", chosen.error);
        if (!vcd)
            return chosen;
    }

    if (usb) {
        chosen.usb = ChooseUsb(choice, chosen, wiring);
        if (chosen.usb && chosen.trace)
            chosen.usb = std::make_shared<UsbTraceTransport>(chosen.usb, *chosen.trace);
        if (chosen.usb) {
            chosen.usbBridge = std::make_shared<UsbCh341>(chosen.usb, choice.deviceIndex);
            chosen.backend = chosen.usbBridge;
        }
    } else {
        chosen.simulated = sim::MakeSimulatedProgrammer(choice.simulatePart, wiring);
        if (chosen.simulated)
            chosen.simulated->setWiringFault(choice.wiringFault);
        chosen.backend = chosen.simulated;
    }
    if (!chosen.backend) {
        chosen.error = "unknown part '" + choice.simulatePart + "'. Parts:";
        for (const DeviceInfo& part : DeviceTable())
            chosen.error += " " + std::string(part.name);
        return chosen;
    }
    if (choice.paced && !choice.simulatePart.empty())
        chosen.backend = std::make_shared<PacedBackend>(chosen.backend);
    if (vcd)
        chosen.backend = std::make_shared<VcdBackend>(chosen.backend, vcd, VersionLine("vendrix"));
    if (chosen.trace)
        chosen.backend = std::make_shared<TracingBackend>(chosen.backend, *chosen.trace);
    return chosen;
}

} // namespace vendrix
