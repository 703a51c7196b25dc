// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What identification leaves for the target commands.

#include "issp/wire.h"

#include <cstdint>
#include <string>

namespace vendrix {

struct TargetProfile {
    std::string DeviceName;  // e.g. "CY8C27443 (16K)"
    int32_t FlashSizeKB = 0; // 0: no part identified (the only value callers test)
    int32_t BankCount = 0;
    int32_t BlocksPerBank = 0;
    const std::string* ChecksumSetupVector = nullptr;
    const std::string* ProgramBlockVector = nullptr;
    const std::string* SecureVector = nullptr;
};

// The settings area of the window, read whenever a command needs them.
struct TargetSettings {
    bool powerOnReset = false;      // "PowerOn Reset" instead of "XRES Reset"
    bool supply3V3 = false;         // "+3.3 V" instead of "+5 V"
    bool listingHex = true;         // "Hex" instead of "Ascii" for the read listing
    WireKind wire = WireKind::Fast; // how streams reach the part after entry
    bool writeBlankBlocks = false;  // write every block, blank ones (all 00) too
};

} // namespace vendrix
