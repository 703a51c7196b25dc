// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image's own checksum: the 16-bit byte sum of its code bytes, the same
// value an Intel HEX file carries in its checksum record.

#include "common/status_sink.h"
#include "image/image.h"

#include <cstdint>

namespace vendrix {

uint16_t BufferChecksum(const Image& image);

// Appends "Buffer Checksum = 0x" and the four digits to the status box, so it
// stands under the device checksum shown before it; returns the value.
uint16_t ShowBufferChecksum(const Image& image, StatusSink& status);

} // namespace vendrix
