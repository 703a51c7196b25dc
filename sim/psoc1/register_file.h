// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registers a programmer reaches with ISSP register vectors: two banks of
// 256, with the CPU registers (F0..F7, FF) the same in both. Writing 10 to the
// flags register F7 selects bank 1, 00 bank 0.

#include <array>
#include <cstdint>

namespace vendrix::sim {

namespace reg {
constexpr uint8_t kA = 0xF0;
constexpr uint8_t kFlags = 0xF7;
constexpr uint8_t kCode0 = 0xF8;           // bank 0
constexpr uint8_t kFlashBankSelect = 0xFA; // bank 1
constexpr uint8_t kCpuScr0 = 0xFF;
constexpr uint8_t kFlagsBank1 = 0x10;     // XIO bit of the flags
constexpr uint8_t kExecute = 0x12;        // written to CPU_SCR0: run CODE0..2
constexpr uint8_t kSsc = 0x00;            // CODE0 of the supervisory call instruction
constexpr uint8_t kMovAFromRam = 0x51;    // CODE0 of MOV A,[CODE1]
constexpr uint8_t kMovRegFromA = 0x60;    // CODE0 of MOV reg[CODE1],A (bank by the flags)
constexpr uint8_t kBandgapTrim = 0xEA;    // bank 1
constexpr uint8_t kOscillatorTrim = 0xE8; // bank 1
} // namespace reg

class RegisterFile {
public:
    RegisterFile() { reset(); }
    void reset();

    uint8_t read(uint8_t address) const { return banks_[bankOf(address)][address]; }
    // True when the write asks the CPU to execute the instruction in CODE0..2.
    bool write(uint8_t address, uint8_t data);

    uint8_t readBank(int bank, uint8_t address) const { return banks_[bank & 1][address]; }

    uint8_t a() const { return banks_[0][reg::kA]; }
    void setA(uint8_t value) { banks_[0][reg::kA] = value; }
    // CODE0..2: the instruction that writing kExecute to CPU_SCR0 runs.
    uint8_t code(int i) const { return banks_[0][reg::kCode0 + i]; }
    bool codeIsSupervisoryCall() const { return code(0) == reg::kSsc; }
    uint8_t flashBankSelect() const { return banks_[1][reg::kFlashBankSelect]; }

private:
    static bool isCpuRegister(uint8_t address) { return (address >= 0xF0 && address <= 0xF7) || address == 0xFF; }
    int bankOf(uint8_t address) const { return isCpuRegister(address) ? 0 : bank_; }

    std::array<std::array<uint8_t, 256>, 2> banks_{};
    int bank_ = 0;
};

} // namespace vendrix::sim
