// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The protection entries as rows of block letters, laid out the same way in
// the buffer view and in the flash security listing: a header for every 128
// blocks, 16 letters to a row, the last (short or empty) row kept as it is.

#include "image/image.h"

#include <string>
#include <vector>

namespace vendrix {

// ";       Blocks 0080-00FF:" for the group that starts at entry `entryIndex`.
std::string ProtectionHeader(int entryIndex);

// "U ", "F ", "R " or "W " for a 2-bit protection code.
const char* ProtectionLetter(int code);

// Headers and letter rows for the first SecurityCount entries; none when the
// image carries no protection data. Full rows lose their final blank; the
// last row keeps it, and is empty when the count is a multiple of 4.
std::vector<std::string> ProtectionRows(const Image& image);

} // namespace vendrix
