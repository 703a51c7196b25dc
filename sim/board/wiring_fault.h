// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wiring faults of a simulated board: what the lines between the CH341A and
// the PSoC 1 do when a lead is off, two leads are swapped, the part has no
// supply, the series resistor is missing, or the part itself is not what the
// host expects. Each fault is modelled from the wire's physics, not from
// what the host software does:
//
// - The CH341A's D7 input has a weak pull-up (a CH341A reading an absent SPI
//   flash reads FF). The part's pull-down on SDATA (P1[0]) is stronger, so a
//   healthy line released by both sides reads low; a line the pull-down does
//   not reach reads high.
// - D5 drives SDATA through about 1 kOhm, so the part's drive wins. Without
//   the resistor both outputs fight; the sinking side is the stronger one
//   (CMOS sinks more than it sources), so a low from either side wins.
// - An unpowered part clamps a line driven high to its empty supply rail
//   through its input protection: D5 high through the resistor reads low.
// - The part's XRES has an internal pull-down: with the reset lead off the
//   part is never held in reset and runs its firmware, deaf to ISSP.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix::sim {

enum class WiringFault {
    None,
    SdataOpen,        // the lead from D5's resistor and D7 to P1[0] is off
    SclkOpen,         // the lead from D3 to P1[1] is off
    SdataSclkSwapped, // D3 goes to P1[0], D5's resistor and D7 to P1[1]
    ResetOpen,        // D0 does not reach XRES (or the supply switch)
    Unpowered,        // the part has no supply (or no ground)
    NoSeriesResistor, // D5 wired straight to SDATA
    UnknownSiliconId, // a part whose silicon ID is in no table
    Answers3V3Only,   // a part on a 3.3 V supply that fails with the 5 V trims
};

// The name used on the command line and in reports, e.g. "sdata-open".
std::string_view WiringFaultName(WiringFault fault);
std::optional<WiringFault> WiringFaultByName(std::string_view name);
// Every fault but None, in declaration order.
const std::vector<WiringFault>& AllWiringFaults();

// The silicon ID byte 2 the UnknownSiliconId part answers with.
inline constexpr uint8_t kUnknownPartCode = 0x2E;

class SimulatedPsoc1;

// What the host puts on its two ISSP pins.
struct HostLines {
    bool d5Drives = false;
    bool d5High = false;
    bool d3Drives = false;
    bool d3High = false;
};

// The lines of a board with a wiring fault, between the host's pins and the
// part; the board's pin model asks it whenever the fault is not None.
class FaultyWire {
public:
    explicit FaultyWire(WiringFault fault = WiringFault::None) : fault_(fault) {}
    WiringFault fault() const { return fault_; }

    // Whether the D0 lead reaches the part, and whether the part has a supply.
    bool d0ReachesPart() const { return fault_ != WiringFault::ResetOpen; }
    bool partPowered() const { return fault_ != WiringFault::Unpowered; }

    // The host's pins changed without a clock on D3 (a rise of D5 may clock a
    // part whose SCLK lead is on D5).
    void hostLinesChanged(SimulatedPsoc1* part, const HostLines& host);
    // One rising edge on D3; returns D7 as sampled.
    bool clock(SimulatedPsoc1* part, const HostLines& host);
    // A pin read: D7's level.
    bool readD7(SimulatedPsoc1* part, const HostLines& host) const;
    // The level D3 reads while released, when something other than the
    // healthy SCLK line is on it.
    std::optional<bool> releasedD3(SimulatedPsoc1* part) const;

    // The part-side faults (silicon ID, supply) set on the part itself.
    void applyToPart(SimulatedPsoc1& part) const;

private:
    WiringFault fault_;
    bool d5NodeWasHigh_ = false; // swapped: the part's SCLK as it last saw it
};

} // namespace vendrix::sim
