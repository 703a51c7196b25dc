// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/binary_image.h"

namespace vendrix {

// Copies code bytes to and from a string unchanged; a negative CodeCount writes an empty string,
// and reading appends, so successive pieces build one image.
std::string WriteBinaryImage(const Image& image)
{
    const int32_t count = image.CodeCount > 0 ? image.CodeCount : 0;
    return std::string(reinterpret_cast<const char*>(image.CodeBuffer.data()), static_cast<size_t>(count));
}

void ReadBinaryImage(std::string_view file, Image& image)
{
    for (char byte : file)
        AppendCodeByte(image, static_cast<uint8_t>(byte));
}

} // namespace vendrix
