// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wiring doctor: walks the chain from the USB bridge to the part's flash
// and says, step by step, what answers as it should and, for what does not,
// the likely cause and its fix. Bridge; the pins with the target released;
// in power-on mode the supply switched by D0; target entry vector by vector;
// the silicon ID, read twice; a read of block 0 and the device checksum;
// then entry and a read of block 0 on each wire, fast and safe, a line each.
//
// It drives the bridge it is given with the same calls the commands
// use, reports nothing to a status box and leaves the target parked.

#include "link/ch341.h"
#include "link/usb/usb_transport.h"
#include "target/target_profile.h"
#include "target/wiring_findings.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vendrix {

struct DoctorStep {
    enum class State { Passed, Failed, NotRun };
    State state = State::NotRun;
    std::string name;   // "bridge", "pins", "Initialize-1", ...
    std::string detail; // what was seen
};

struct DoctorReport {
    std::vector<DoctorStep> steps;
    Finding finding = Finding::Healthy;
    std::string cause;              // the likely cause and the fix (the finding's text, or the bridge's)
    std::vector<std::string> notes; // what to check whatever the steps say

    bool passed() const;
    // The checklist as printed: the notes, one line a step, then the cause.
    std::vector<std::string> lines() const;
};

// usb: the USB side of the back end (nullptr when it is not on USB).
DoctorReport RunWiringDoctor(Ch341Bridge& bridge, const TargetSettings& settings, UsbTransport* usb,
                             size_t deviceIndex);

} // namespace vendrix
