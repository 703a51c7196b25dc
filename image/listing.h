// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffer view: the code bytes eight to a row, as hex or as characters,
// then the protection section when the image carries protection data.

#include "image/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vendrix {

// One row: "AAAA: " and then each byte as "XX " (hex) or as one character,
// '.' for bytes below 0x20 or from 0x80 up (ascii). The read routine lists
// each block it reads with eight of these.
std::string ListingRow(uint32_t address, const uint8_t* bytes, int count, bool hex);

// Every line of the view, data rows first.
std::vector<std::string> BufferViewLines(const Image& image, bool hex);

// The same lines joined by "\r\n" into one text, for a view that takes its
// content in one piece.
std::string BufferViewText(const Image& image, bool hex);
// With withCharacters, hex rows also show their bytes as characters, in a
// column after the hex (for a view wide enough for both).
std::string BufferViewText(const Image& image, bool hex, bool withCharacters);

} // namespace vendrix
