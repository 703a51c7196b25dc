// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command that failed on the fast wire by a verdict the wire can turn runs
// once more on the safe wire, from a fresh entry, and says so when it worked
// there. A failed bridge transfer is no verdict of the wire: nothing runs
// again after one, nor after a stop, nor when the user chose the safe wire.

#include "target/programmer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vendrix {

// Which of a command's verdicts the wire can turn.
enum class WireVerdicts {
    Entry,        // no part found; past entry the command's own verdicts stand (a program's write)
    EntryAndRead, // also a read or verify run's: a block not read, data not the part's, mismatches
};

// Where a command that ended with `result` failed by a verdict of the wire:
// "entry", "read" or "verify"; nothing when the result is no such verdict.
std::optional<std::string_view> WireVerdictStep(TargetResult result, WireVerdicts verdicts);

// "The fast wire failed at <step>; the safe wire worked: use --wire safe"
std::string WireFallbackText(std::string_view step);

// Runs `command` (one target command of `programmer`, parked at its end) on
// the wire the settings name and, when that is the fast wire and the command
// failed there by a verdict of the wire, once more on the safe wire. When the
// second run is done, the status gets the fallback's notice. Returns the
// result of the last run.
TargetResult RunWithWireFallback(Programmer& programmer, WireVerdicts verdicts,
                                 const std::function<TargetResult()>& command);

} // namespace vendrix
