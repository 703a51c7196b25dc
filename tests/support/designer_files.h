// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image files in the layout PSoC Designer writes, made up by the tests: Intel
// HEX with lower-case digits in every record, 64-byte data records, code
// filled with 30 (HALT) to the end of flash, protection padded with FF to a
// whole 64-byte record, the checksum record, and LF or CR LF line ends; and
// its flash security listing, one row of 16 letters per KB of flash, each row
// ending in a "Base Address" comment, with comment lines between. Also the
// guard for the optional folder of real sample files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vendrix::testing {

constexpr int kBlocksPerKB = 16; // 64-byte blocks

// A program of `programBytes` varied bytes, then HALT (30) to the end of flash.
inline std::vector<uint8_t> DesignerCode(int flashBytes, int programBytes)
{
    std::vector<uint8_t> code(static_cast<size_t>(flashBytes), 0x30);
    for (int i = 0; i < programBytes && i < flashBytes; ++i)
        code[i] = static_cast<uint8_t>((i * 73 + (i >> 6) * 11 + 0x7D) & 0xFF);
    return code;
}

// One protection code (0 U, 1 F, 2 R, 3 W) per block: all W, except the
// last `unprotectedTail` blocks, which stay U (as EEPROM blocks often do).
inline std::vector<int> DesignerBlockCodes(int flashKB, int unprotectedTail = 0)
{
    std::vector<int> codes(static_cast<size_t>(flashKB * kBlocksPerKB), 3);
    for (int k = 0; k < unprotectedTail; ++k)
        codes[codes.size() - 1 - k] = 0;
    return codes;
}

// The protection entries for block codes: four blocks per entry, lowest block in the low bits.
inline std::vector<uint8_t> EntriesFor(const std::vector<int>& blockCodes)
{
    std::vector<uint8_t> entries((blockCodes.size() + 3) / 4, 0);
    for (size_t b = 0; b < blockCodes.size(); ++b)
        entries[b / 4] |= static_cast<uint8_t>(blockCodes[b] << (2 * (b % 4)));
    return entries;
}

// The entries as the hex file carries them: FF up to a whole 64-byte record.
inline std::vector<uint8_t> PaddedEntries(std::vector<uint8_t> entries)
{
    entries.resize(std::max<size_t>(64, (entries.size() + 63) / 64 * 64), 0xFF);
    return entries;
}

inline uint16_t CodeSum(const std::vector<uint8_t>& code)
{
    uint32_t sum = 0;
    for (uint8_t b : code)
        sum += b;
    return static_cast<uint16_t>(sum);
}

inline std::string LowerHexRecord(uint16_t address, uint8_t type, const uint8_t* data, size_t count)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data, data + count);
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        line += digits;
    }
    return line;
}

inline std::string DesignerHex(const std::vector<uint8_t>& code, const std::vector<uint8_t>& entries,
                               const std::string& eol)
{
    std::string text;
    auto region = [&](const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 64)
            text += LowerHexRecord(static_cast<uint16_t>(at), 0, bytes.data() + at,
                                   std::min<size_t>(64, bytes.size() - at)) +
                    eol;
    };
    region(code);
    text += ":020000040010ea" + eol;
    region(PaddedEntries(entries));
    const uint16_t sum = CodeSum(code);
    const uint8_t sumBytes[2] = {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
    text += ":020000040020da" + eol + LowerHexRecord(0, 0, sumBytes, 2) + eol;
    text += ":00000001ff" + eol;
    return text;
}

inline std::string DesignerSecurityListing(const std::vector<int>& blockCodes, const std::string& eol)
{
    static const char kLetters[] = "UFRW";
    // Letters in comments must not count: the header names all four.
    std::string text = "; Flash protection of this project, one letter per 64-byte block:" + eol + ";" + eol +
                       "; W: Full (Write protected)" + eol + "; R: Field Upgrade (Read protected)" + eol +
                       "; U: Unprotected" + eol + "; F: Factory" + eol + eol +
                       "; 0 40 80 C0 100 140 180 1C0 200 240 280 2C0 300 340 380 3C0 (+) Base Address" + eol + eol;
    const size_t rows = blockCodes.size() / kBlocksPerKB;
    for (size_t row = 0; row < rows; ++row) {
        for (size_t k = 0; k < kBlocksPerKB; ++k)
            text += std::string(k < 5 ? "  " : "   ") + kLetters[blockCodes[row * kBlocksPerKB + k]];
        char address[32];
        std::snprintf(address, sizeof address, " ;    Base Address %zX ", row * 0x400);
        text += address + eol;
        const size_t kb = row + 1;
        if (kb == 4 || kb == 8 || kb == 16 || kb == 32)
            text += "; End " + std::to_string(kb) + "K parts" + eol;
    }
    return text + eol;
}

// The folder of real sample files beside our own checkouts; a user's clone
// has none.
inline bool SamplesPresent() { return std::filesystem::is_directory(VENDRIX_SAMPLES_DIR); }

#define VENDRIX_SKIP_WITHOUT_SAMPLES() \
    do { \
        if (!::vendrix::testing::SamplesPresent()) \
            GTEST_SKIP() << "no sample folder at " VENDRIX_SAMPLES_DIR \
                            " (it sits beside the project's own checkouts only)"; \
    } while (false)

} // namespace vendrix::testing
