// SPDX-License-Identifier: GPL-3.0-or-later
// The binary image reader under the fuzzer.

#include "fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vendrix::fuzz::CheckReader(vendrix::ImageFormat::Binary, data, size);
}
