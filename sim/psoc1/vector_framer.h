// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames the SDATA bits that a PSoC 1 samples on SCLK into 22-bit ISSP
// vectors: 0 bits between vectors are ignored, a 1 starts a vector, whose
// bits are a 3-bit opcode, 8 address bits, 8 data bits and 3 trailer bits
// (the trailer is not checked).

#include <cstdint>

namespace vendrix::sim {

enum class IsspOpcode : uint8_t {
    WriteMemory = 0b100,
    ReadMemory = 0b101,
    WriteRegister = 0b110,
    ReadRegister = 0b111,
};

constexpr bool IsRead(IsspOpcode op) { return op == IsspOpcode::ReadMemory || op == IsspOpcode::ReadRegister; }

struct IsspVector {
    IsspOpcode opcode;
    uint8_t address;
    uint8_t data;
};

constexpr int kVectorBits = 22;
// Vector bits in which the target drives the byte a read asks for, first bit most significant.
constexpr int kFirstAnswerBit = 13;
constexpr int kLastAnswerBit = 20;

class VectorFramer {
public:
    enum class Event : uint8_t {
        None,
        AddressKnown, // opcode and address are in vector()
        VectorDone,   // data too; the framer is idle again
    };

    Event push(bool bit);
    void reset() { received_ = 0; }

    // Index within the current vector of the bit that the next clock carries; 0 when idle.
    int nextBit() const { return received_; }
    const IsspVector& vector() const { return vector_; }

private:
    uint32_t bits_ = 0;
    int received_ = 0;
    IsspVector vector_{IsspOpcode::WriteMemory, 0, 0};
};

} // namespace vendrix::sim
