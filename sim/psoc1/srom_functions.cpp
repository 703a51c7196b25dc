// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/srom_functions.h"

#include <algorithm>

namespace vendrix::sim {
namespace {

using namespace srom;

constexpr int kTableCount = 4;
constexpr int kTableBytes = 8;
constexpr int kProtectionModesPerByte = 4;

bool KeysMatch(const Sram& sram) { return sram[kKey1Address] == kKey1 && sram[kKey2Address] == kKey2; }

bool UsesBlockBuffer(uint8_t function)
{
    return function == kReadBlock || function == kWriteBlock || function == kProtectBlock;
}

uint8_t* Buffer(Sram& sram) { return sram.data() + kBufferAddress; }

bool ReadBlock(const SromTarget& t)
{
    const int block = t.sram[kBlockIdAddress];
    if (!t.flash.hasBlock(block))
        return false;
    if (BlocksExternalRead(t.flash.protection(t.bank, block))) {
        t.sram[kReturnCodeAddress] = kReturnProtected; // the buffer keeps what it held
        return true;
    }
    const auto data = t.flash.block(t.bank, block);
    std::copy(data.begin(), data.end(), Buffer(t.sram));
    t.sram[kReturnCodeAddress] = kReturnOk;
    return true;
}

// WriteBlock (the buffer into the block) or EraseBlock (the block to 00).
bool ChangeBlock(const SromTarget& t, bool erase)
{
    const int block = t.sram[kBlockIdAddress];
    if (!t.flash.hasBlock(block))
        return false;
    if (BlocksExternalWrite(t.flash.protection(t.bank, block))) {
        t.sram[kReturnCodeAddress] = kReturnProtected;
        return true;
    }
    const auto data = t.flash.block(t.bank, block);
    if (erase)
        std::fill(data.begin(), data.end(), 0x00);
    else
        std::copy_n(Buffer(t.sram), kFlashBlockSize, data.begin());
    t.sram[kReturnCodeAddress] = kReturnOk;
    return true;
}

// Two bits per block, four blocks per byte, lowest block in the lowest bits.
bool ProtectBlocks(const SromTarget& t)
{
    const uint8_t* modes = Buffer(t.sram);
    const int firstBlock = t.bank * t.flash.blocksPerBank();
    for (int b = 0; b < t.flash.blocksPerBank(); ++b) {
        const int shift = 2 * (b % kProtectionModesPerByte);
        const auto mode = static_cast<Protection>((modes[b / kProtectionModesPerByte] >> shift) & 0x03);
        t.flash.setProtection(firstBlock + b, mode);
    }
    t.sram[kReturnCodeAddress] = kReturnOk;
    return true;
}

// Table 0 holds the silicon ID; the others hold calibration values. A
// programmer interprets none of them except the trims of table 1, which only
// need to differ from each other for the part to tell a wrong copy.
bool ReadTable(const SromTarget& t)
{
    const int table = t.sram[kBlockIdAddress];
    if (table >= kTableCount)
        return false;
    for (int i = 0; i < kTableBytes; ++i) {
        const auto address = static_cast<uint8_t>(kTableAddress + i);
        t.sram[address] = TableByte(t.partCode, static_cast<uint8_t>(table), address);
    }
    if (table == 0) {
        t.sram[kTableAddress] = t.idByte1;
        t.sram[kTableAddress + 1] = t.idByte2;
    }
    return true;
}

// Sum over the bank's first N blocks, N = BLOCKID with 00 meaning 256, never
// past the bank's end. Allowed on protected parts.
bool Checksum(const SromTarget& t)
{
    const int requested = t.sram[kBlockIdAddress] == 0 ? 256 : t.sram[kBlockIdAddress];
    const uint16_t sum = t.flash.checksum(t.bank, std::min(requested, t.flash.blocksPerBank()));
    t.sram[kChecksumLowAddress] = static_cast<uint8_t>(sum & 0xFF);
    t.sram[kChecksumHighAddress] = static_cast<uint8_t>(sum >> 8);
    return true;
}

} // namespace

uint8_t TableByte(uint8_t partCode, uint8_t table, uint8_t address)
{
    const int i = address - kTableAddress;
    return static_cast<uint8_t>(0x40 + table * 0x17 + i * 0x0D + partCode);
}

bool RunSromFunction(uint8_t function, const SromTarget& target)
{
    if (!KeysMatch(target.sram))
        return false;
    if (UsesBlockBuffer(function) && target.sram[kPointerAddress] != kBufferAddress)
        return false;
    switch (function) {
    case kReadBlock: return ReadBlock(target);
    case kWriteBlock: return ChangeBlock(target, false);
    case kEraseBlock: return ChangeBlock(target, true);
    case kProtectBlock: return ProtectBlocks(target);
    case kEraseAll: target.flash.eraseAll(); return true;
    case kTableRead: return ReadTable(target);
    case kChecksum: return Checksum(target);
    case kCalibrate0:
    case kCalibrate1: return true; // trims the internal oscillator; nothing a programmer sees
    default: return false;
    }
}

} // namespace vendrix::sim
