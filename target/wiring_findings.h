// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The likely causes the tool can name when a part is not found, each with
// its fix in plain words. One table holds every text; the wiring doctor and
// the reason line after "  Device not found " both take theirs from it.

#include "target/entry_trace.h"

#include <string>

namespace vendrix {

enum class Finding {
    Healthy,
    // The part's pins, seen from the bridge.
    Unpowered,         // SDATA floats when released, clamps low when driven high
    SdataFloats,       // released SDATA reads high: the part's pull-down is not on it
    SdataStuckLow,     // D5 cannot pull SDATA high
    SwappedLines,      // the power-up pulse came on D3
    SupplyNotSwitched, // power-on: SDATA never rose when D0 switched the supply on
    NeverReady,        // power-on: SDATA rose but did not fall again
    // Target entry.
    NoAnswerOnSdata,      // from entry alone: Initialize-1 got no answer
    NoSeriesResistor,     // the part answers, but the host's drive wins
    NoAnswerAfterPowerUp, // power-on: the part came up on SDATA, then did not answer
    NoAnswerInitialize1,  // XRES: pins look right, no answer
    CalibrationTooLong,   // took SDATA after Initialize-1 but kept it past 5 ms
    NoAnswerInitialize2,
    WrongSupplySetting, // ID-SETUP answered only at the other supply setting
    NoAnswerIdSetup,
    // The silicon ID.
    NoSiliconId, // ID byte 1 not 00, or ID byte 2 00
    UnknownSiliconId,
    UnsteadySiliconId, // two reads differ
    // The path end to end.
    ReadFailed,
    // The wires: the part answers on one of them only.
    FastWireFails, // the safe wire reaches it, the fast one does not
    SafeWireFails, // the fast wire reaches it, the safe one does not
};

// The cause and its fix, one line.
const char* FindingText(Finding finding);

// The reason shown after "  Device not found " from what entry saw alone (no
// further traffic on the wire).
Finding NoDeviceFinding(const EntryTrace& entry);
std::string NoDeviceReason(const EntryTrace& entry);

} // namespace vendrix
