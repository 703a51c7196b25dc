// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/wire_fallback.h"

namespace vendrix {
namespace {

// The run ended by something other than the part's answers: a bridge
// transfer or the release failed, or the user stopped it.
bool EndedByTheBridgeOrTheUser(Programmer& programmer)
{
    return programmer.engine().TransferFailed() || programmer.releaseDue() || programmer.StopRequest.load() == 1;
}

} // namespace

std::optional<std::string_view> WireVerdictStep(TargetResult result, WireVerdicts verdicts)
{
    const bool readVerdicts = verdicts == WireVerdicts::EntryAndRead;
    switch (result) {
    case TargetResult::NoDevice: return "entry";
    case TargetResult::Protected:
    case TargetResult::Failed:
        if (readVerdicts)
            return "read";
        break;
    case TargetResult::Mismatches:
        if (readVerdicts)
            return "verify";
        break;
    default: break;
    }
    return std::nullopt;
}

std::string WireFallbackText(std::string_view step)
{
    return "The fast wire failed at " + std::string(step) + "; the safe wire worked: use --wire safe";
}

TargetResult RunWithWireFallback(Programmer& programmer, WireVerdicts verdicts,
                                 const std::function<TargetResult()>& command)
{
    const TargetResult onChosenWire = command();
    const std::optional<std::string_view> step = WireVerdictStep(onChosenWire, verdicts);
    if (programmer.settings.wire != WireKind::Fast || !step || EndedByTheBridgeOrTheUser(programmer))
        return onChosenWire;

    programmer.settings.wire = WireKind::Safe;
    const TargetResult onSafeWire = command();
    programmer.settings.wire = WireKind::Fast;
    if (onSafeWire == TargetResult::Done && !EndedByTheBridgeOrTheUser(programmer))
        programmer.status().addNotice(WireFallbackText(*step));
    return onSafeWire;
}

} // namespace vendrix
