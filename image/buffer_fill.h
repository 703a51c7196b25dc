// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clear and the six test-pattern fills of the image buffer.

#include "common/status_sink.h"
#include "image/image.h"
#include "image/pattern_generator.h"

namespace vendrix {

// Fill selectors: 0 is the Clear button, 1..6 the items of its pop-up menu.
enum FillTag : int {
    kFillZero = 0,    // "Clear"
    kFill30 = 1,      // Fill by pattern "30" ("HALT")
    kFill55 = 2,      // Fill by pattern "55" ("01010101")
    kFillFF = 3,      // Fill by pattern "FF"
    kFillCount8 = 4,  // Fill by pattern "0,1,2,3..." (8-bit)
    kFillCount16 = 5, // Fill by pattern "0,2,4,6..." (16-bit)
    kFillRandom = 6,  // Fill by "random" pattern (16-bit)
};

// Rewrites all of CodeBuffer, whatever CodeCount says, with the pattern of
// `tag`. A tag outside 0..6 writes nothing.
void FillCodeBuffer(Image& image, int tag, PatternGenerator& generator);

// The Clear command: fills the code buffer, marks every block unprotected and
// reports the byte count. The counts stay as they were, so a loaded
// protection section is still listed (now all U). Rebuilding the buffer view
// afterwards is the caller's part.
void RunClearCommand(Image& image, int tag, PatternGenerator& generator, StatusSink& status);

} // namespace vendrix
