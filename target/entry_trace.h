// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What target entry saw on its way, step by step: where it stopped and what
// the part did on SDATA. Identification fills it; the reason given after
// "  Device not found " and the wiring doctor read it.

#include <cstdint>

namespace vendrix {

enum class EntryStop {
    None,    // the part answered every step (its ID may still be no part's)
    PowerUp, // power-on mode: SDATA not seen low after the supply came on
    Initialize1,
    Initialize2,
    IdSetup,
    IdUnsteady, // the ID read differently twice, and again on a second look
};

struct EntryTrace {
    EntryStop stop = EntryStop::None;
    bool tookLine = false;      // the last polled vector: the line taken at the window's answer clock
    bool letGo = false;         //   and let go again (in the window, or seen by a pin read)
    int busyClocks = 0;         //   window clocks the part held SDATA high
    double calibrationUs = 0.0; // Initialize-1's transfer back until a pin read saw the line low
    uint8_t idByte1 = 0;        // when stop is None
    uint8_t idByte2 = 0;
    int tries = 0; // entries made by the last command (retries included)
};

} // namespace vendrix
