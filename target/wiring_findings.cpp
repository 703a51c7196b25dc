// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/wiring_findings.h"

#include <array>
#include <cstdio>
#include <utility>

namespace vendrix {
namespace {

// Names the cause of a failed target entry and gives the advice to print for it. NoDeviceFinding
// maps the step where entry stopped to a Finding, FindingText looks that up in this table, and
// NoDeviceReason chains the two into a string. Nothing here touches the wire or keeps state. The
// array's length is written out and has to grow with the enum: one row too many does not compile,
// while one too few leaves a last pair of Healthy and a null pointer, and the finding without a
// row gets an empty text.
constexpr std::array<std::pair<Finding, const char*>, 21> kTexts{{
    {Finding::Healthy, "Every check passed: the wiring, the supply and the part answer as they should."},
    {Finding::Unpowered, "SDATA floats high when released and is pulled low when D5 drives it: the part has no supply. "
                         "Check the target's supply (3.3 V or 5 V) and GND."},
    {Finding::SdataFloats,
     "SDATA reads high with the lines released: the part's pull-down is not on it. Check the SDATA wire from "
     "D7 and the 1 kΩ resistor to P1[0], and that SDATA and SCLK are not swapped."},
    {Finding::SdataStuckLow,
     "SDATA stays low while D5 drives it high: the line is shorted to GND, or the 1 kΩ resistor is not on D5."},
    {Finding::SwappedLines, "The part's power-up pulse came on D3, not on SDATA: SDATA and SCLK are swapped. "
                            "D5 (through 1 kΩ) and D7 go to P1[0], D3 to P1[1]."},
    {Finding::SupplyNotSwitched,
     "SDATA did not rise when D0 switched the supply on, though the part pulls SDATA down: the part was "
     "powered all along. Check the switch on D0: its wire, and that it cuts the target's supply."},
    {Finding::NeverReady,
     "SDATA stayed high after D0 switched the supply on: the part did not signal that it is ready. "
     "Check the supply switch on D0, the supply voltage, and that nothing else drives SDATA."},
    {Finding::NoSeriesResistor,
     "The part answers only where D5 lets it: D5 is wired straight to SDATA. Put a resistor of about "
     "1 kΩ between D5 and SDATA; D7 stays on SDATA."},
    {Finding::NoAnswerAfterPowerUp,
     "The part powers up and drives SDATA, but did not answer Initialize-1: check the SCLK wire from D3 to P1[1]."},
    {Finding::NoAnswerInitialize1,
     "No answer on SDATA after Initialize-1, though SDATA is wired: check the SCLK wire from D3 to P1[1] and "
     "the reset wire from D0 to XRES."},
    {Finding::CalibrationTooLong,
     "The part took SDATA after Initialize-1 but did not let it go within 5 ms: check the supply "
     "voltage and its decoupling."},
    {Finding::NoAnswerInitialize2,
     "The part answered Initialize-1 but not Initialize-2: check the SCLK wire and the supply."},
    {Finding::WrongSupplySetting,
     "The part answers at the other supply setting only: choose the voltage it runs at (+3.3 V: --3v3)."},
    {Finding::NoAnswerIdSetup,
     "The part answered Initialize-1 and Initialize-2 but not ID-SETUP: check the supply voltage setting "
     "(+3.3 V or +5 V)."},
    {Finding::NoSiliconId, "The silicon ID read back as no part's: check the SDATA wire and the 1 kΩ resistor."},
    {Finding::UnknownSiliconId,
     "The part answers with a silicon ID that is in no table: it is not a part Vendrix knows, and it is not "
     "taken for a near one."},
    {Finding::UnsteadySiliconId,
     "The silicon ID differs from one read to the next: check the SDATA wire, the resistor and GND for a "
     "loose contact."},
    {Finding::ReadFailed,
     "The part was found but a read of block 0 or the checksum failed: check for loose wires and the supply."},
    {Finding::FastWireFails,
     "The part answers on the safe wire only: the fast wire's SPI stream does not reach it. Use the safe wire "
     "(--wire safe, or the window's Safe wire); the commands also fall back to it by themselves."},
    {Finding::SafeWireFails,
     "The part answers on the fast wire only, not on the safe wire: keep to the fast wire (the default)."},
    {Finding::NoAnswerOnSdata,
     "No answer on SDATA after Initialize-1: check the SDATA and SCLK wires and the 1 kΩ resistor."},
}};

} // namespace

// Rows are matched by value, not by position, so they need not follow the enum's order:
// NoAnswerOnSdata stands last here but earlier in the enum. The text is a string literal, so the
// pointer stays valid and the caller frees nothing.
const char* FindingText(Finding finding)
{
    for (const auto& [f, text] : kTexts)
        if (f == finding)
            return text;
    // Empty rather than null, because NoDeviceReason builds a std::string from the result, which a
    // null pointer does not allow.
    return "";
}

Finding NoDeviceFinding(const EntryTrace& entry)
{
    switch (entry.stop) {
    case EntryStop::PowerUp: return Finding::NeverReady;
    // tookLine splits this stop in two: the part took SDATA but kept it too long, or it never took
    // it. The second case gets a text that names both SDATA and SCLK, since entry alone does not
    // tell which wire is at fault.
    case EntryStop::Initialize1: return entry.tookLine ? Finding::CalibrationTooLong : Finding::NoAnswerOnSdata;
    case EntryStop::Initialize2: return Finding::NoAnswerInitialize2;
    case EntryStop::IdSetup: return Finding::NoAnswerIdSetup;
    case EntryStop::IdUnsteady: return Finding::UnsteadySiliconId;
    // Entry stopped at no step, yet the caller asks why no device was found: that leaves the ID
    // that was read, so this goes on to NoSiliconId below.
    case EntryStop::None: break;
    }
    return Finding::NoSiliconId;
}

std::string NoDeviceReason(const EntryTrace& entry) { return FindingText(NoDeviceFinding(entry)); }

} // namespace vendrix
