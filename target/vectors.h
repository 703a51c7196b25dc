// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISSP vector strings the tool sends, one '0'/'1' character per SCLK
// clock, first clock first. A 22-bit vector is opcode (3), address (8),
// data (8) and a 3-bit trailer. Run-time fields are patched into the engine's
// copy, never into these strings.

#include <string>
#include <string_view>

namespace vendrix {

// Entry into programming mode and identification.
extern const std::string INITIALIZE_1; // 397 bits, SROM calibrate (09)
extern const std::string INITIALIZE_2; // 286 bits, TableRead (06) of table 1
// The trim strings copy two bytes that Initialize-2 left in SRAM into the
// bandgap (register 1,EA) and oscillator (register 1,E8) trims. Each supply
// has its own pair: F8/F9 for +3.3 V, FC/FD for +5 V.
extern const std::string INITIALIZE_3_COMMON;     // 418 bits, bandgap trim from F8 (+3.3 V), sent first at +3.3 V
extern const std::string INITIALIZE_3_BANDGAP_5V; // 418 bits, bandgap trim from FC, sent first at +5 V
extern const std::string INITIALIZE_3_3V3;        // 418 bits, oscillator trim from F9 (+3.3 V)
extern const std::string INITIALIZE_3_5V;         // 418 bits, oscillator trim from FD (+5 V)
extern const std::string ID_SETUP;                // 330 bits, TableRead (06) of table 0
extern const std::string READ_ID_WORD;            // 56 bits: read mem F8, read mem F9, each with 6 zeros

// Flash.
extern const std::string VERIFY_SETUP;      // 264 bits, ReadBlock (01)
extern const std::string CHECKSUM_SETUP_32; // 286 bits, Checksum (07) over 32 blocks
extern const std::string CHECKSUM_SETUP_64;
extern const std::string CHECKSUM_SETUP_128;
extern const std::string CHECKSUM_SETUP_256;
extern const std::string READ_CHECKSUM;       // 56 bits: read mem F9, read mem F8, each with 6 zeros
extern const std::string READ_RETURN_CODE;    // 28 bits: read mem F8 (the code a block function left), 6 zeros
extern const std::string PROGRAM_BLOCK_CLK54; // 308 bits, WriteBlock (02), clock 54
extern const std::string PROGRAM_BLOCK_CLK15; // 308 bits, WriteBlock (02), clock 15
extern const std::string ERASE;               // 308 bits, EraseAll (05)
extern const std::string SECURE_CLK54;        // 308 bits, Protect (04), clock 54
extern const std::string SECURE_CLK15;        // 308 bits, Protect (04), clock 15

// Short vectors with run-time fields.
extern const std::string SET_BANK;   // 66 bits, bank number at bits 33..40
extern const std::string SET_BLOCK;  // 22 bits, block number at bits 11..18
extern const std::string WRITE_BYTE; // 24 bits, SRAM offset at 5..10, data at 11..18
extern const std::string READ_BYTE;  // 24 bits, describes a READ_BYTES entry

// Field positions used with PatchField / ReadField.
constexpr int kSetBankField = 33;
constexpr int kSetBlockField = 11;
constexpr int kWriteByteOffsetField = 5;
constexpr int kWriteByteDataField = 11;
constexpr int kChecksumBlocksField = 209; // in a checksum-setup vector: how many blocks of the bank it sums
constexpr int kFirstReadField = 13;
constexpr int kSecondReadField = 41; // 28 clocks on: the first read and its zeros

// The catalogue name of a vector text ("SET_BLOCK"), or "an ISSP vector"
// for a text not in the catalogue.
std::string_view VectorName(std::string_view vector);

// Encoding helpers, also used to describe vectors in tests and tools.
std::string WriteRegisterVector(int address, int data); // 110 aaaaaaaa dddddddd 111
std::string WriteMemoryVector(int address, int data);   // 100 aaaaaaaa dddddddd 111
std::string ReadMemoryVector(int address);              // 101 aaaaaaaa 11111111111 000000
std::string ZeroVector();                               // 22 zero bits

} // namespace vendrix
