// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/intel_hex.h"

#include "image/buffer_checksum.h"
#include "image/hex_text.h"

#include <stdexcept>

namespace vendrix {

namespace {

// Turns an image into Intel HEX text, appending to a single string. WriteIntelHex() checks the
// size first, then emits code, protection and checksum in that order, the last two each behind the
// segment record that sets their upper address. The data records, the two-byte checksum one
// included, go through AppendDataRecord(), which sums the bytes as it writes them.
constexpr int kRecordBytes = 64;
const char* const kLineEnd = "\r\n";
const char* const kProtectionSegment = ":020000040010EA\r\n";
const char* const kChecksumSegment = ":020000040020DA\r\n";
const char* const kEndOfFile = ":00000001ff\r\n";

// The two's complement makes all bytes of a record sum to 0 modulo 256: 02 00 00 04 00 10 add up
// to 0x16, which gives EA.
uint8_t RecordChecksum(uint32_t sum) { return static_cast<uint8_t>(0u - sum); }

// One type-00 record of `count` bytes at `address`.
void AppendDataRecord(std::string& out, uint16_t address, const uint8_t* bytes, int count)
{
    uint32_t sum = static_cast<uint32_t>(count) + (address >> 8) + (address & 0xFF);
    out += ':';
    AppendHexByte(out, static_cast<uint8_t>(count));
    out += HexText(address, 4);
    out += "00";
    for (int k = 0; k < count; ++k) {
        AppendHexByte(out, bytes[k]);
        sum += bytes[k];
    }
    AppendHexByte(out, RecordChecksum(sum));
    out += kLineEnd;
}

// A region's bytes in records of 64, addresses counting from 0000.
void AppendRegion(std::string& out, const uint8_t* bytes, int32_t count)
{
    for (int32_t start = 0; start < count; start += kRecordBytes) {
        const int length = count - start < kRecordBytes ? count - start : kRecordBytes;
        AppendDataRecord(out, static_cast<uint16_t>(start), bytes + start, length);
    }
}

void AppendChecksumRecord(std::string& out, uint16_t codeSum)
{
    // High byte first, the order in which compareChecksum() reads it back.
    const uint8_t sumBytes[] = {static_cast<uint8_t>(codeSum >> 8), static_cast<uint8_t>(codeSum)};
    AppendDataRecord(out, 0, sumBytes, 2);
}

} // namespace

bool IntelHexCanHold(const Image& image) { return image.CodeCount <= kIntelHexMaxCodeCount; }

std::string WriteIntelHex(const Image& image)
{
    if (!IntelHexCanHold(image))
        throw std::length_error("Intel HEX code region holds at most 65536 bytes");
    std::string out;
    // A full record takes 128 digits for its data and 13 other characters; the half character per
    // code byte (32 for 64 bytes) covers those.
    out.reserve(static_cast<size_t>(image.CodeCount) * 2 + image.CodeCount / 2 + 64);
    if (image.CodeCount > 0)
        AppendRegion(out, image.CodeBuffer.data(), image.CodeCount);
    if (image.SecurityCount > 0) {
        out += kProtectionSegment;
        AppendRegion(out, image.SecurityBuffer.data(), image.SecurityCount);
    }
    if (image.CodeCount > 0) {
        out += kChecksumSegment;
        AppendChecksumRecord(out, BufferChecksum(image));
    }
    out += kEndOfFile;
    return out;
}

} // namespace vendrix
