// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ".txt" flash security listing: one letter per 64-byte block (U, F, R,
// W), ';' starting a comment that runs to the end of the line.

#include "image/image.h"

#include <string>
#include <string_view>

namespace vendrix {

// The legend, then a header for every 128 blocks and rows of 16 letters;
// lines end with CR LF. Without protection data: the legend only.
std::string WriteFlashSecurity(const Image& image);

// Reads a listing piece by piece; finish() sets the entry count.
class FlashSecurityReader {
public:
    explicit FlashSecurityReader(Image& image) : image_(image) {}
    void feed(std::string_view piece);
    void finish();
    // The first line with anything but protection letters and blanks outside
    // its comment (0: none): such a file is no protection listing.
    int64_t strayLine() const { return strayLine_; }

private:
    Image& image_;
    bool inComment_ = false;
    int64_t letters_ = 0;
    int64_t line_ = 1;
    int64_t strayLine_ = 0;
};

// Fills the protection entries of an image emptied for loading, block by
// block in file order; letters in either case count, every other character
// outside a comment is ignored. A comment ends at CR or LF. CodeCount stays 0.
void ReadFlashSecurity(std::string_view file, Image& image);

} // namespace vendrix
