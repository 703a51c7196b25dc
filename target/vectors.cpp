// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/vectors.h"

#include "issp/wire_margins.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace vendrix {
namespace {

std::string BitsOf(int value, int width)
{
    std::string bits;
    for (int i = width - 1; i >= 0; --i)
        bits += ((value >> i) & 1) ? '1' : '0';
    return bits;
}

std::string Join(std::initializer_list<std::string> parts)
{
    std::string all;
    for (const auto& p : parts)
        all += p;
    return all;
}

// SROM parameters common to every supervisory call: keys, pointer to the SRAM
// buffer, and the instruction bytes of the SSC call.
std::string SromPreamble(int pointer = 0x80)
{
    return Join({WriteRegisterVector(0xF7, 0x00), WriteRegisterVector(0xF6, 0x00), WriteMemoryVector(0xF8, 0x3A),
                 WriteMemoryVector(0xF9, 0x03), WriteRegisterVector(0xF5, 0x00), WriteRegisterVector(0xF4, 0x03),
                 WriteMemoryVector(0xFB, pointer), WriteRegisterVector(0xF9, 0x30), WriteRegisterVector(0xFA, 0x40)});
}

// Function number into A, SSC opcode 00 into CODE0, then execute.
std::string SromTail(int function)
{
    return Join(
        {WriteRegisterVector(0xF0, function), WriteRegisterVector(0xF8, 0x00), WriteRegisterVector(0xFF, 0x12)});
}

std::string ChecksumSetup(int blocks)
{
    return Join({SromPreamble(blocks == 128 ? 0x00 : 0x80), WriteMemoryVector(0xFA, blocks & 0xFF), SromTail(0x07)});
}

std::string FlashCall(int clock, int function)
{
    return Join({WriteMemoryVector(0xFC, clock), WriteMemoryVector(0xFE, 0x56), SromPreamble(), SromTail(function)});
}

std::string TrimString(int valueA, int valueB)
{
    const std::string common = Join({WriteRegisterVector(0xF7, 0x00), WriteRegisterVector(0xF4, 0x03),
                                     WriteRegisterVector(0xF5, 0x00), WriteRegisterVector(0xF6, 0x08)});
    const std::string groupOne = Join({common, WriteRegisterVector(0xF8, 0x51), WriteRegisterVector(0xF9, valueA),
                                       WriteRegisterVector(0xFA, 0x30), WriteRegisterVector(0xFF, 0x12)});
    const std::string groupTwo = Join({common, WriteRegisterVector(0xF8, 0x60), WriteRegisterVector(0xF9, valueB),
                                       WriteRegisterVector(0xFA, 0x30), WriteRegisterVector(0xF7, 0x10),
                                       WriteRegisterVector(0xFF, 0x12)});
    return Join({groupOne, ZeroVector(), groupTwo, ZeroVector()});
}

} // namespace

std::string WriteRegisterVector(int address, int data) { return "110" + BitsOf(address, 8) + BitsOf(data, 8) + "111"; }

std::string WriteMemoryVector(int address, int data) { return "100" + BitsOf(address, 8) + BitsOf(data, 8) + "111"; }

// The zero clocks after it give the part its margin before the next vector.
std::string ReadMemoryVector(int address)
{
    return "101" + BitsOf(address, 8) + "11111111111" + std::string(kZeroClocksAfterRead, '0');
}

std::string ZeroVector() { return std::string(22, '0'); }

const std::string INITIALIZE_1 = Join({"0", "1100101000000000000000", ZeroVector(), ZeroVector(), ZeroVector(),
                                       ZeroVector(), ZeroVector(), SromPreamble(), SromTail(0x09)});
const std::string INITIALIZE_2 = Join({SromPreamble(), WriteMemoryVector(0xFA, 0x01), SromTail(0x06)});
const std::string INITIALIZE_3_COMMON = TrimString(0xF8, 0xEA);
const std::string INITIALIZE_3_BANDGAP_5V = TrimString(0xFC, 0xEA);
const std::string INITIALIZE_3_3V3 = TrimString(0xF9, 0xE8);
const std::string INITIALIZE_3_5V = TrimString(0xFD, 0xE8);
const std::string ID_SETUP = Join({WriteRegisterVector(0xF7, 0x10), WriteRegisterVector(0xE0, 0x02), SromPreamble(),
                                   WriteMemoryVector(0xFA, 0x00), SromTail(0x06)});
const std::string READ_ID_WORD = ReadMemoryVector(0xF8) + ReadMemoryVector(0xF9);

const std::string VERIFY_SETUP = Join({SromPreamble(), SromTail(0x01)});
const std::string CHECKSUM_SETUP_32 = ChecksumSetup(32);
const std::string CHECKSUM_SETUP_64 = ChecksumSetup(64);
const std::string CHECKSUM_SETUP_128 = ChecksumSetup(128);
const std::string CHECKSUM_SETUP_256 = ChecksumSetup(256);
const std::string READ_CHECKSUM = ReadMemoryVector(0xF9) + ReadMemoryVector(0xF8);
const std::string READ_RETURN_CODE = ReadMemoryVector(0xF8);
const std::string PROGRAM_BLOCK_CLK54 = FlashCall(0x54, 0x02);
const std::string PROGRAM_BLOCK_CLK15 = FlashCall(0x15, 0x02);
const std::string ERASE = FlashCall(0x15, 0x05);
const std::string SECURE_CLK54 = FlashCall(0x54, 0x04);
const std::string SECURE_CLK15 = FlashCall(0x15, 0x04);

const std::string SET_BANK = Join(
    {WriteRegisterVector(0xF7, 0x10), WriteRegisterVector(0xFA, 0x00), WriteRegisterVector(0xF7, 0x00)});
const std::string SET_BLOCK = WriteMemoryVector(0xFA, 0x00);
const std::string WRITE_BYTE = "100100000000000000011100";
const std::string READ_BYTE = "101100000001111111111100";

} // namespace vendrix

namespace vendrix {

std::string_view VectorName(std::string_view vector)
{
    static const std::array<std::pair<const std::string*, std::string_view>, 24> kNames{{
        {&INITIALIZE_1, "INITIALIZE_1"},
        {&INITIALIZE_2, "INITIALIZE_2"},
        {&INITIALIZE_3_COMMON, "INITIALIZE_3_COMMON"},
        {&INITIALIZE_3_BANDGAP_5V, "INITIALIZE_3_BANDGAP_5V"},
        {&INITIALIZE_3_3V3, "INITIALIZE_3_3V3"},
        {&INITIALIZE_3_5V, "INITIALIZE_3_5V"},
        {&ID_SETUP, "ID_SETUP"},
        {&READ_ID_WORD, "READ_ID_WORD"},
        {&VERIFY_SETUP, "VERIFY_SETUP"},
        {&CHECKSUM_SETUP_32, "CHECKSUM_SETUP_32"},
        {&CHECKSUM_SETUP_64, "CHECKSUM_SETUP_64"},
        {&CHECKSUM_SETUP_128, "CHECKSUM_SETUP_128"},
        {&CHECKSUM_SETUP_256, "CHECKSUM_SETUP_256"},
        {&READ_CHECKSUM, "READ_CHECKSUM"},
        {&READ_RETURN_CODE, "READ_RETURN_CODE"},
        {&PROGRAM_BLOCK_CLK54, "PROGRAM_BLOCK_CLK54"},
        {&PROGRAM_BLOCK_CLK15, "PROGRAM_BLOCK_CLK15"},
        {&ERASE, "ERASE"},
        {&SECURE_CLK54, "SECURE_CLK54"},
        {&SECURE_CLK15, "SECURE_CLK15"},
        {&SET_BANK, "SET_BANK"},
        {&SET_BLOCK, "SET_BLOCK"},
        {&WRITE_BYTE, "WRITE_BYTE"},
        {&READ_BYTE, "READ_BYTE"},
    }};
    for (const auto& [text, name] : kNames)
        if (vector == *text)
            return name;
    return "an ISSP vector";
}

} // namespace vendrix
