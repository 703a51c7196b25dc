// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One reader under the fuzzer: any bytes read whole and read in pieces give
// the same image, the same status lines and the same verdicts, within the
// buffers' bounds. The first byte picks the piece size; the file is all of it.

#include "fuzz/fuzz_support.h"

namespace vendrix::fuzz {

inline int CheckReader(ImageFormat format, const uint8_t* data, size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const size_t pieceSize = size > 0 ? 1 + data[0] % 17 : 1;
    const ReadResult whole = ReadAs(format, file);
    const ReadResult pieces = ReadAs(format, file, pieceSize);
    CheckCounts(*whole.image);
    FUZZ_CHECK(whole.image->CodeCount == pieces.image->CodeCount);
    FUZZ_CHECK(whole.image->SecurityCount == pieces.image->SecurityCount);
    FUZZ_CHECK(whole.image->CodeBuffer == pieces.image->CodeBuffer);
    FUZZ_CHECK(whole.image->SecurityBuffer == pieces.image->SecurityBuffer);
    FUZZ_CHECK(whole.status.statusLines() == pieces.status.statusLines());
    FUZZ_CHECK(whole.reachedEnd == pieces.reachedEnd);
    FUZZ_CHECK(whole.suspicious == pieces.suspicious);
    return 0;
}

} // namespace vendrix::fuzz
