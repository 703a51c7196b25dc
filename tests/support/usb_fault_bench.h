// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A programmer on the USB back end over the USB-level emulator, with one
// transient fault between them; what each transfer of a run carried, read
// back from its packets; and the target commands as a table.

#include "common/status_log.h"
#include "link/ch341.h"
#include "link/usb/ch341_packets.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "target/programmer.h"
#include "transient_usb_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vendrix::testing {

// A transport that notes the OUT bytes of every transfer it passes on.
class RecordingUsb : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;
    std::vector<std::vector<uint8_t>> transfers;

    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override
    {
        transfers.emplace_back(out.begin(), out.end());
        return ForwardingTransport::exchange(out, replies, timeoutMs);
    }
};

inline std::string WithoutOuterZeros(const std::string& bits)
{
    const size_t first = bits.find('1');
    return first == std::string::npos ? std::string() : bits.substr(first, bits.rfind('1') - first + 1);
}

// The SDATA bits a transfer clocks out with the UIO stream, one '0'/'1' per
// rising SCLK, the zero clocks before and after dropped (owed zeros, poll
// window): the vector it carried.
inline std::string ClockedVector(std::span<const uint8_t> out)
{
    std::string bits;
    bool sclk = false;
    for (size_t p = 0; p < out.size(); p += ch341usb::kPacketSize) {
        if (out[p] != ch341usb::kCmdUioStream)
            continue;
        for (size_t i = p + 1; i < std::min(out.size(), p + ch341usb::kPacketSize); ++i) {
            const uint8_t b = out[i];
            if (b == ch341usb::kUioEnd)
                break;
            if ((b & ch341usb::kUioKindMask) != ch341usb::kUioOut)
                continue;
            const bool high = (b & kPinD3) != 0;
            if (high && !sclk)
                bits += (b & kPinD5) ? '1' : '0';
            sclk = high;
        }
    }
    return WithoutOuterZeros(bits);
}

// The bits a transfer clocks out with the SPI stream, in wire order (the
// chip shifts each byte least significant bit first), leading zeros dropped.
inline std::string SpiClockedBits(std::span<const uint8_t> out)
{
    std::string bits;
    for (size_t p = 0; p < out.size(); p += ch341usb::kPacketSize) {
        if (out[p] != ch341usb::kCmdSpiStream)
            continue;
        for (size_t i = p + 1; i < std::min(out.size(), p + ch341usb::kPacketSize); ++i)
            for (int k = 0; k < 8; ++k)
                bits += ((out[i] >> k) & 1) ? '1' : '0';
    }
    const size_t first = bits.find('1');
    return first == std::string::npos ? std::string() : bits.substr(first);
}

// An SPI stream transfer whose first vector is `vector`.
inline std::function<bool(const std::vector<uint8_t>&)> SpiStartsWith(const std::string& vector)
{
    const std::string wanted = WithoutOuterZeros(vector);
    return [wanted](const std::vector<uint8_t>& out) { return SpiClockedBits(out).starts_with(wanted); };
}

// An SPI stream transfer that carries `vector` anywhere in it.
inline std::function<bool(const std::vector<uint8_t>&)> SpiCarries(const std::string& vector)
{
    const std::string wanted = WithoutOuterZeros(vector);
    return [wanted](const std::vector<uint8_t>& out) { return SpiClockedBits(out).find(wanted) != std::string::npos; };
}

// Kinds of transfer told apart by their first packet.
inline bool IsStreamMode(const std::vector<uint8_t>& out) { return !out.empty() && out[0] == ch341usb::kCmdI2cStream; }
inline bool IsSpiStream(const std::vector<uint8_t>& out) { return !out.empty() && out[0] == ch341usb::kCmdSpiStream; }
// A UIO transfer that sets pins and clocks nothing.
inline bool IsPinSetup(const std::vector<uint8_t>& out)
{
    return !out.empty() && out[0] == ch341usb::kCmdUioStream && ClockedVector(out).empty() &&
           std::find(out.begin() + 1, out.end(), ch341usb::kUioIn) == out.end();
}

// A transfer of the release that ends a command: D0 the only output, high;
// or the stream mode.
inline bool IsRelease(const std::vector<uint8_t>& out)
{
    const std::vector<uint8_t> d0Only = {ch341usb::kCmdUioStream, static_cast<uint8_t>(ch341usb::kUioOut | kPinD0),
                                         static_cast<uint8_t>(ch341usb::kUioDirection | kPinD0), ch341usb::kUioEnd};
    return IsStreamMode(out) || out == d0Only;
}

// The index of the n-th transfer (from 0) that `match` picks, -1 if none.
inline long NthTransfer(const std::vector<std::vector<uint8_t>>& transfers,
                        const std::function<bool(const std::vector<uint8_t>&)>& match, int n = 0)
{
    for (size_t i = 0; i < transfers.size(); ++i)
        if (match(transfers[i]) && n-- == 0)
            return static_cast<long>(i);
    return -1;
}

inline std::function<bool(const std::vector<uint8_t>&)> Carries(const std::string& vector)
{
    const std::string wanted = WithoutOuterZeros(vector);
    return [wanted](const std::vector<uint8_t>& out) { return ClockedVector(out) == wanted; };
}

inline uint8_t FlashPattern(size_t i) { return static_cast<uint8_t>(i * 13 + 7 + i / 256); }

// Emulator, transient fault, recorder, back end and programmer, with the
// part's flash filled with a pattern and the bridge plugged in and parked.
class FaultyUsbTarget {
public:
    // parkAtPlugIn false: as the window, whose first identification parks.
    // D0 switching the supply: the programmer enters by power-up.
    explicit FaultyUsbTarget(const std::string& part, bool parkAtPlugIn = true,
                             sim::D0Wiring wiring = sim::D0Wiring::Xres)
        : emulator(std::make_shared<sim::UsbCh341Emulator>()), recorder(std::make_shared<RecordingUsb>(emulator)),
          fault(std::make_shared<TransientUsbFault>(recorder)), bridge(std::make_shared<UsbCh341>(fault)),
          ch341(bridge), programmer(ch341, status)
    {
        emulator->addBoard(sim::SimulatedPsoc1::forPart(part), wiring);
        programmer.settings.powerOnReset = wiring == sim::D0Wiring::SupplySwitch;
        // Faults at every transfer, not busy times, are the subject: the
        // shortest keep the pin reads of each write, and the runs, few.
        chip().setBusyEnd(sim::BusyEnd::Shortest);
        auto& flash = chip().flash();
        for (size_t i = 0; i < flash.size(); ++i)
            flash[i] = FlashPattern(i);
        EXPECT_NE(ch341.CH341OpenDevice(), kCh341NoDevice);
        if (parkAtPlugIn)
            programmer.engine().ParkTarget();
        recorder->transfers.clear();
        fault->startCounting();
    }
    ~FaultyUsbTarget()
    {
        for (const auto& w : chip().undocumentedWrites())
            ADD_FAILURE() << "flash written with undocumented values by function " << int(w.function) << ": "
                          << w.reason;
        EXPECT_EQ(chip().wireViolations(), "") << "the host broke a rule of the wire";
    }
    FaultyUsbTarget(const FaultyUsbTarget&) = delete;
    FaultyUsbTarget& operator=(const FaultyUsbTarget&) = delete;

    sim::SimulatedPsoc1& chip() { return *emulator->target(0); }

    std::shared_ptr<sim::UsbCh341Emulator> emulator;
    std::shared_ptr<RecordingUsb> recorder;
    std::shared_ptr<TransientUsbFault> fault;
    std::shared_ptr<UsbCh341> bridge;
    Ch341Bridge ch341;
    StatusLog status;
    Programmer programmer;
};

} // namespace vendrix::testing
