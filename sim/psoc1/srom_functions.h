// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The supervisory ROM functions a programmer calls, with their parameters in
// SRAM, and what each does to SRAM and flash.

#include "sim/psoc1/flash_array.h"

#include <array>
#include <cstdint>

namespace vendrix::sim {

using Sram = std::array<uint8_t, 256>;

namespace srom {

// Function numbers (register A when the SSC instruction runs).
constexpr uint8_t kReadBlock = 0x01;
constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kEraseBlock = 0x03;
constexpr uint8_t kProtectBlock = 0x04;
constexpr uint8_t kEraseAll = 0x05;
constexpr uint8_t kTableRead = 0x06;
constexpr uint8_t kChecksum = 0x07;
constexpr uint8_t kCalibrate0 = 0x08;
constexpr uint8_t kCalibrate1 = 0x09;

// Parameter block in SRAM.
constexpr uint8_t kKey1Address = 0xF8;
constexpr uint8_t kKey2Address = 0xF9;
constexpr uint8_t kBlockIdAddress = 0xFA;
constexpr uint8_t kPointerAddress = 0xFB;
constexpr uint8_t kClockAddress = 0xFC;
constexpr uint8_t kDelayAddress = 0xFE;
constexpr uint8_t kKey1 = 0x3A;
constexpr uint8_t kKey2 = 0x03;

// Results left in SRAM.
constexpr uint8_t kReturnCodeAddress = 0xF8;
constexpr uint8_t kTableAddress = 0xF8; // eight bytes, F8..FF
constexpr uint8_t kChecksumLowAddress = 0xF8;
constexpr uint8_t kChecksumHighAddress = 0xF9;

// The 64-byte block buffer.
constexpr uint8_t kBufferAddress = 0x80;

// Return codes left at kReturnCodeAddress by ReadBlock, WriteBlock, EraseBlock
// and ProtectBlock.
constexpr uint8_t kReturnOk = 0x00;
constexpr uint8_t kReturnProtected = 0x01;
constexpr uint8_t kReturnReset = 0x02;
constexpr uint8_t kReturnFatal = 0x03;

// Table 1 holds the trim values that Initialize-3 copies into the bandgap
// (register 1,EA) and oscillator (register 1,E8) trims: bytes F8/F9 for a
// 3.3 V supply, FC/FD for 5 V.
constexpr uint8_t kTrimTable = 1;
constexpr uint8_t kBandgapTrim3V3 = 0xF8;
constexpr uint8_t kOscillatorTrim3V3 = 0xF9;
constexpr uint8_t kBandgapTrim5V = 0xFC;
constexpr uint8_t kOscillatorTrim5V = 0xFD;

} // namespace srom

// What an SROM function works on.
struct SromTarget {
    Sram& sram;
    FlashArray& flash;
    int bank;         // flash bank selected at the call
    uint8_t partCode; // silicon ID byte 2
    uint8_t idByte1;  // silicon ID as table 0 reports it
    uint8_t idByte2;
};

// Byte `address` (F8..FF) of a table as TableRead leaves it, for a part
// whose silicon ID byte 2 is partCode. Table 0 bytes F8/F9 are the silicon ID.
uint8_t TableByte(uint8_t partCode, uint8_t table, uint8_t address);

// Runs the function the way the part does for an external programmer. Returns
// false when the call does not run (and so never takes SDATA): wrong keys, a
// buffer pointer other than 80 for the functions that use the buffer, a block
// past the bank, an unknown function or table. A protected block does run:
// the function changes nothing and leaves kReturnProtected.
bool RunSromFunction(uint8_t function, const SromTarget& target);

} // namespace vendrix::sim
