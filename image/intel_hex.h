// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ".hex" image file: Intel HEX text with the code at linear address 0,
// the protection entries at 0x00100000 and the 16-bit code checksum at
// 0x00200000, then the end-of-file record.

#include "common/status_sink.h"
#include "image/image.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vendrix {

// The code region addresses its records with 16 bits and has no segment
// records, so it can carry at most this many bytes.
constexpr int32_t kIntelHexMaxCodeCount = 65536;

bool IntelHexCanHold(const Image& image);

// The whole file for the image, lines ended by CR LF. Requires
// IntelHexCanHold(image); throws std::length_error otherwise.
std::string WriteIntelHex(const Image& image);

class IntelHexRecords;

// Reads a file piece by piece into an image emptied for loading, in bounded
// memory. feed() returns false once reading has stopped at an error; finish()
// ends the file and returns whether reading reached its end.
class IntelHexReader {
public:
    IntelHexReader(Image& image, StatusSink& status);
    ~IntelHexReader();
    IntelHexReader(const IntelHexReader&) = delete;
    IntelHexReader& operator=(const IntelHexReader&) = delete;

    bool feed(std::string_view piece);
    bool finish();

private:
    std::unique_ptr<IntelHexRecords> records_;
    std::optional<uint8_t> held_; // the latest byte, taken once it is known not to be the last
    bool stopped_ = false;
};

// Reads a whole file into an image emptied for loading. Errors and warnings
// go to the status box as lines. Returns false when reading stopped at an
// error before the end of the file. A line feed ends a record like a
// carriage return does.
bool ReadIntelHex(std::string_view file, Image& image, StatusSink& status);

} // namespace vendrix
