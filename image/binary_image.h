// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ".bin" file: the code bytes as they are, from address 0, nothing else.

#include "image/image.h"

#include <string>
#include <string_view>

namespace vendrix {

std::string WriteBinaryImage(const Image& image);

// Appends every byte of the file to an image emptied for loading; past the
// buffer's capacity the last cell takes each further byte.
void ReadBinaryImage(std::string_view file, Image& image);

} // namespace vendrix
