// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/bridge_status.h"

namespace vendrix {

// Gives each status a fixed phrase that completes a sentence about the transfer; Ok gives an empty
// one.
const char* BridgeStatusText(BridgeStatus status)
{
    switch (status) {
    case BridgeStatus::Ok: return "";
    case BridgeStatus::NoBackEnd: return "found no programmer back end";
    case BridgeStatus::Absent: return "found no bridge";
    case BridgeStatus::Refused: return "could not use the bridge";
    case BridgeStatus::Closed: return "found the bridge closed";
    case BridgeStatus::Gone: return "lost the bridge";
    case BridgeStatus::TimedOut: return "timed out";
    case BridgeStatus::Stalled: return "stalled";
    case BridgeStatus::Overflowed: return "overflowed";
    case BridgeStatus::Short: return "came back short";
    case BridgeStatus::Long: return "came back too long";
    case BridgeStatus::Refusal: return "was refused";
    // Failed leaves the switch and shares the final return with any value outside the enumerators.
    // Without a default case, compilers can warn about a new status that has no phrase.
    case BridgeStatus::Failed: break;
    }
    return "failed";
}

} // namespace vendrix
