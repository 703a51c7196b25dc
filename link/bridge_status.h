// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a bridge open or call failed, as a value: callers decide on the kind,
// the user reads the text. The text ends a sentence that names the transfer
// ("the transfer of SET_BLOCK timed out").

#include <string>

namespace vendrix {

enum class BridgeStatus {
    Ok,
    NoBackEnd,  // no back end was given to the bridge object
    Absent,     // no CH341A bridge attached (or none at the chosen place)
    Refused,    // a bridge is there but cannot be used (access, busy, USB error)
    Closed,     // a call on a bridge that is not open
    Gone,       // the bridge vanished during or before the call
    TimedOut,   // a reply did not come in time
    Stalled,    // an endpoint halted
    Overflowed, // a reply longer than its buffer
    Short,      // a reply shorter than asked for
    Long,       // a reply longer than asked for
    Refusal,    // the call's arguments were refused before anything was sent
    Failed,     // any other failure
};

struct BridgeError {
    BridgeStatus status = BridgeStatus::Ok;
    std::string text;

    bool ok() const { return status == BridgeStatus::Ok; }
};

// The usual words for a status, for back ends that have nothing more precise.
const char* BridgeStatusText(BridgeStatus status);

} // namespace vendrix
