// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/board/wiring_fault.h"

#include "sim/psoc1/simulated_psoc1.h"

#include <array>
#include <utility>

namespace vendrix::sim {
namespace {

constexpr std::array<std::pair<WiringFault, std::string_view>, 8> kNames{{
    {WiringFault::SdataOpen, "sdata-open"},
    {WiringFault::SclkOpen, "sclk-open"},
    {WiringFault::SdataSclkSwapped, "swapped"},
    {WiringFault::ResetOpen, "reset-open"},
    {WiringFault::Unpowered, "unpowered"},
    {WiringFault::NoSeriesResistor, "no-resistor"},
    {WiringFault::UnknownSiliconId, "unknown-id"},
    {WiringFault::Answers3V3Only, "3v3-only"},
}};

// The host side of SDATA with nothing on it but D5 and D7's pull-up.
bool UnloadedNode(const HostLines& host) { return host.d5Drives ? host.d5High : true; }

} // namespace

std::string_view WiringFaultName(WiringFault fault)
{
    for (const auto& [f, name] : kNames)
        if (f == fault)
            return name;
    return "none";
}

std::optional<WiringFault> WiringFaultByName(std::string_view name)
{
    if (name == "none")
        return WiringFault::None;
    for (const auto& [f, n] : kNames)
        if (n == name)
            return f;
    return std::nullopt;
}

const std::vector<WiringFault>& AllWiringFaults()
{
    static const std::vector<WiringFault> all = [] {
        std::vector<WiringFault> v;
        v.reserve(std::size(kNames));
        for (const auto& entry : kNames)
            v.push_back(entry.first);
        return v;
    }();
    return all;
}

void FaultyWire::hostLinesChanged(SimulatedPsoc1* part, const HostLines& host)
{
    if (fault_ != WiringFault::SdataSclkSwapped)
        return;
    // D5's node is the part's SCLK; it samples its SDATA, which is D3, on the rise.
    const bool high = UnloadedNode(host);
    if (high && !d5NodeWasHigh_ && part)
        part->clock(host.d3Drives, host.d3High);
    d5NodeWasHigh_ = high;
}

bool FaultyWire::clock(SimulatedPsoc1* part, const HostLines& host)
{
    switch (fault_) {
    case WiringFault::SdataOpen:
        if (part)
            part->clock(false, false); // the part hears its own pull-down
        return UnloadedNode(host);
    case WiringFault::SclkOpen: return readD7(part, host); // no clock reaches the part
    case WiringFault::SdataSclkSwapped:
        hostLinesChanged(part, host); // a rise of D3 clocks nothing there
        return UnloadedNode(host);
    case WiringFault::Unpowered: return readD7(part, host);
    case WiringFault::NoSeriesResistor: {
        const bool partLine = part ? part->clock(host.d5Drives, host.d5High) : host.d5High;
        return host.d5Drives ? host.d5High && partLine : partLine;
    }
    default: return part ? part->clock(host.d5Drives, host.d5High) : host.d5Drives && host.d5High;
    }
}

bool FaultyWire::readD7(SimulatedPsoc1* part, const HostLines& host) const
{
    switch (fault_) {
    case WiringFault::SdataOpen:
    case WiringFault::SdataSclkSwapped: // P1[1] has no pull-down
        return UnloadedNode(host);
    case WiringFault::Unpowered: return !host.d5Drives; // driven high, clamped low by the empty rail
    case WiringFault::NoSeriesResistor: {
        const bool partLine = part ? part->readPin(host.d5Drives, host.d5High) : host.d5High;
        return host.d5Drives ? host.d5High && partLine : partLine;
    }
    default: return part ? part->readPin(host.d5Drives, host.d5High) : host.d5Drives && host.d5High;
    }
}

std::optional<bool> FaultyWire::releasedD3(SimulatedPsoc1* part) const
{
    // Swapped, D3 sits on P1[0]: the part's drive, else its pull-down.
    if (fault_ == WiringFault::SdataSclkSwapped && part)
        return part->readPin(false, false);
    return std::nullopt;
}

void FaultyWire::applyToPart(SimulatedPsoc1& part) const
{
    if (fault_ == WiringFault::UnknownSiliconId)
        part.setSiliconIdOverride(0x00, kUnknownPartCode);
    if (fault_ == WiringFault::Answers3V3Only) {
        part.setSupplyVoltage(SupplyVoltage::V3_3);
        part.setFailsWithOtherSupplyTrims(true);
    }
}

} // namespace vendrix::sim
