#pragma once
// The supervisory ROM functions a programmer calls, with their parameters in
// SRAM, and what each does to SRAM and flash.

#include "sim/flash_array.h"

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
constexpr uint8_t kTableAddress = 0xF8;          // eight bytes, F8..FF
constexpr uint8_t kChecksumLowAddress = 0xF8;
constexpr uint8_t kChecksumHighAddress = 0xF9;

// The 64-byte block buffer.
constexpr uint8_t kBufferAddress = 0x80;

} // namespace srom

// What an SROM function works on.
struct SromTarget {
    Sram& sram;
    FlashArray& flash;
    int bank;                 // flash bank selected at the call
    uint8_t partCode;         // silicon ID byte 2
    uint8_t idByte1;          // silicon ID as table 0 reports it
    uint8_t idByte2;
};

// Runs the function the way the part does for an external programmer. Returns
// false when the call does not run (and so never takes SDATA): wrong keys, a
// buffer pointer other than 80 for the functions that use the buffer, a block
// past the bank, a protected block, an unknown function or table.
bool RunSromFunction(uint8_t function, const SromTarget& target);

} // namespace vendrix::sim
