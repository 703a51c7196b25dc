// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test bench for the simulated programmer: ISSP vectors written out by hand
// as '0'/'1' strings (one character per SCLK clock), and a bridge with a part
// attached that the tests drive through the CH341 calls only.

#include "link/ch341.h"
#include "sim/psoc1/flash_call_rules.h"
#include "sim/ch341/simulated_ch341.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix::sim::simtest {

inline std::string Bits(unsigned value, int width)
{
    std::string s;
    for (int i = width - 1; i >= 0; --i)
        s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

inline std::string Zeros(int n) { return std::string(static_cast<size_t>(n), '0'); }
// Initialize-1's first vector, whose first 9 bits the part wants within
// 125 us of XRES falling.
inline const std::string kEntryVector = "1100101000000000000000";
inline std::string Ones(int n) { return std::string(static_cast<size_t>(n), '1'); }

// 22-bit vectors: opcode, 8 address bits, 8 data bits, trailer.
inline std::string WriteMem(uint8_t address, uint8_t data) { return "100" + Bits(address, 8) + Bits(data, 8) + "111"; }
inline std::string WriteReg(uint8_t address, uint8_t data) { return "110" + Bits(address, 8) + Bits(data, 8) + "111"; }
// The host sends eleven 1s after the address; the answer comes in bits 13..20.
inline std::string ReadMem(uint8_t address) { return "101" + Bits(address, 8) + Ones(11); }
inline std::string ReadReg(uint8_t address) { return "111" + Bits(address, 8) + Ones(11); }
constexpr int kAnswerAt = 13;

inline std::string SelectFlashBank(uint8_t bank)
{
    return WriteReg(0xF7, 0x10) + WriteReg(0xFA, bank) + WriteReg(0xF7, 0x00);
}

struct SromParams {
    uint8_t blockOrTable = 0;
    uint8_t pointer = 0x80;
    uint8_t key1 = 0x3A;
    uint8_t key2 = 0x03;
    std::optional<uint8_t> clock = std::nullopt; // SRAM FC; SimBench::callSrom fills in the documented one
    uint8_t delay = 0x56;                        // SRAM FE, written with the clock
};

// Parameters in SRAM, function number in A, CODE0 = 00 (SSC), then execute
// (12 to CPU_SCR0). The call starts at the last bit of the string.
inline std::string SromCall(uint8_t function, SromParams p = {})
{
    const std::string timing = p.clock ? WriteMem(0xFC, *p.clock) + WriteMem(0xFE, p.delay) : "";
    return timing + WriteMem(0xF8, p.key1) + WriteMem(0xF9, p.key2) + WriteMem(0xFA, p.blockOrTable) +
           WriteMem(0xFB, p.pointer) + WriteReg(0xF7, 0x00) + WriteReg(0xF0, function) + WriteReg(0xF8, 0x00) +
           WriteReg(0xFF, 0x12);
}

// MOV A,[from] then MOV reg[1,to],A: one trim copy as the Initialize-3 strings make it.
inline std::string TrimCopy(uint8_t from, uint8_t toRegister)
{
    return WriteReg(0xF7, 0x00) + WriteReg(0xF8, 0x51) + WriteReg(0xF9, from) + WriteReg(0xFA, 0x30) +
           WriteReg(0xFF, 0x12) + WriteReg(0xF8, 0x60) + WriteReg(0xF9, toRegister) + WriteReg(0xFA, 0x30) +
           WriteReg(0xF7, 0x10) + WriteReg(0xFF, 0x12) + WriteReg(0xF7, 0x00);
}

// Zero clocks the part needs after an SROM function before it hears a vector.
constexpr int kSettleClocks = 40;

// The 8 samples from `pos` on as a byte, first sample most significant.
inline uint8_t ByteAt(const std::string& samples, size_t pos)
{
    return static_cast<uint8_t>(std::stoul(samples.substr(pos, 8), nullptr, 2));
}

// A '0'/'1' string packed into bytes, first bit in the top bit of the first byte.
inline std::vector<uint8_t> Pack(const std::string& bits)
{
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

inline std::string Unpack(const std::vector<uint8_t>& bytes)
{
    std::string bits;
    for (uint8_t b : bytes)
        bits += Bits(b, 8);
    return bits;
}

inline uint8_t ReverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

// One packed entry per SRAM buffer byte: the 22-bit vector and two 0 bits.
inline std::string PackedWriteEntries(std::span<const uint8_t> data)
{
    std::string bits;
    for (size_t j = 0; j < data.size(); ++j)
        bits += WriteMem(static_cast<uint8_t>(0x80 + j), data[j]) + "00";
    return bits;
}

inline std::string PackedReadEntries(int count)
{
    std::string bits;
    for (int j = 0; j < count; ++j)
        bits += ReadMem(static_cast<uint8_t>(0x80 + j)) + "00";
    return bits;
}

constexpr int kEntryBits = 24;

class SimBench {
public:
    explicit SimBench(std::string_view part = "CY8C27443", D0Wiring wiring = D0Wiring::Xres)
        : bridge_(MakeSimulatedProgrammer(part, wiring)), ch341_(bridge_), wiring_(wiring), partName_(part)
    {
        if (!bridge_) {
            ADD_FAILURE() << "unknown part " << part;
            return;
        }
        target_ = bridge_->target();
        EXPECT_EQ(ch341_.CH341OpenDevice(), 0);
    }
    // Every test on the part fails if it left flash written with undocumented
    // values or sent vectors the part could not see; a test that makes one on
    // purpose clears it.
    ~SimBench()
    {
        if (target_) {
            for (const auto& w : target_->undocumentedWrites())
                ADD_FAILURE() << "undocumented write by function " << int(w.function) << ": " << w.reason;
            EXPECT_EQ(target_->wireViolations(), "") << "the host broke a rule of the wire";
        }
    }
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    SimulatedCh341& bridge() { return *bridge_; }
    Ch341Bridge& ch341() { return ch341_; }
    SimulatedPsoc1& target() { return *target_; }

    // One CH341BitStreamSPI call with D0 low throughout (XRES released,
    // supply on); returns what was sampled on SDATA, one character per clock.
    std::string clock(const std::string& bits) { return clockWithD0(bits, Zeros(static_cast<int>(bits.size()))); }

    std::string clockWithD0(const std::string& bits, const std::string& d0)
    {
        std::vector<uint8_t> buffer(bits.size());
        for (size_t i = 0; i < bits.size(); ++i)
            buffer[i] = static_cast<uint8_t>((bits[i] == '1' ? 0x20 : 0x00) | (d0[i] == '1' ? 0x01 : 0x00));
        EXPECT_TRUE(ch341_.CH341BitStreamSPI(static_cast<ULONG>(buffer.size()), buffer.data()));
        std::string samples;
        for (uint8_t b : buffer)
            samples += (b & 0x80) ? '1' : '0';
        return samples;
    }

    // D5, D3 and D0 outputs; D0 high: held in reset, or supply off.
    void holdD0High() { EXPECT_TRUE(ch341_.CH341Set_D5_D0(0x29, 1)); }
    void powerCycle()
    {
        holdD0High();
        EXPECT_TRUE(ch341_.CH341Set_D5_D0(0x29, 0));
    }

    // XRES entry: reset, then released by the first of the clocks of the next
    // stream that the part wants within 125 us. Power-up entry: power cycle,
    // wait for the ready level, then clock. Then, as a programmer does, the
    // trims for the part's supply are copied from table 1.
    void enter()
    {
        if (wiring_ == D0Wiring::Xres) {
            holdD0High();
        } else {
            powerCycle();
            readsWhileHigh(100);
        }
        clock("0" + kEntryVector);
        ASSERT_TRUE(target_->inProgrammingMode());
        ASSERT_TRUE(sromRuns(0x06, {.blockOrTable = 1}));
        const bool v5 = target_->supplyVoltage() == SupplyVoltage::V5;
        clock(TrimCopy(v5 ? 0xFC : 0xF8, 0xEA) + TrimCopy(v5 ? 0xFD : 0xF9, 0xE8));
        target_->clearSromCalls();
    }

    // Pin reads until SDATA reads low, at most maxReads; the number that read high.
    int readsWhileHigh(int maxReads)
    {
        for (int n = 0; n < maxReads; ++n) {
            ULONG status = 0;
            EXPECT_TRUE(ch341_.CH341GetInput(&status));
            if (!(status & kPinD7))
                return n;
        }
        return maxReads;
    }

    ULONG pins()
    {
        ULONG status = 0;
        EXPECT_TRUE(ch341_.CH341GetInput(&status));
        return status;
    }

    uint8_t readMem(uint8_t address) { return ByteAt(clock(ReadMem(address)), kAnswerAt); }
    uint8_t readReg(uint8_t address) { return ByteAt(clock(ReadReg(address)), kAnswerAt); }

    std::vector<uint8_t> readMem(uint8_t first, int count)
    {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back(readMem(static_cast<uint8_t>(first + i)));
        return bytes;
    }

    void writeMem(uint8_t first, std::span<const uint8_t> bytes)
    {
        std::string bits;
        for (size_t i = 0; i < bytes.size(); ++i)
            bits += WriteMem(static_cast<uint8_t>(first + i), bytes[i]);
        for (size_t at = 0; at < bits.size(); at += 660) // 30 vectors per call, under the 765-clock limit
            clock(bits.substr(at, 660));
    }

    // Sends the call and `window` 0 clocks in one stream; returns the window's
    // samples. A flash function gets the documented CLOCK unless p sets one.
    std::string callSrom(uint8_t function, SromParams p = {}, int window = 10)
    {
        if (!p.clock && TakesFlashTiming(function))
            p.clock = DocumentedClock(partName_, function);
        const std::string call = SromCall(function, p);
        return clock(call + Zeros(window)).substr(call.size());
    }

    // The zero clocks that let the part hear vectors again after a function.
    void settle() { clock(Zeros(kSettleClocks)); }

    // Reads until the line falls (at most maxReads, about 1 ms each), then
    // settles; the number of reads that found it high.
    int finishCall(int maxReads)
    {
        const int high = readsWhileHigh(maxReads);
        settle();
        return high;
    }

    // The call took the line (third window clock high) and let go within 600 reads.
    bool sromRuns(uint8_t function, SromParams p = {})
    {
        const bool tookLine = callSrom(function, p)[2] == '1';
        return tookLine && finishCall(600) < 600;
    }

    std::vector<uint8_t> streamSpi4(std::vector<uint8_t> bytes)
    {
        EXPECT_TRUE(ch341_.CH341StreamSPI4(0, static_cast<ULONG>(bytes.size()), bytes.data()));
        return bytes;
    }

private:
    std::shared_ptr<SimulatedCh341> bridge_;
    Ch341Bridge ch341_;
    std::shared_ptr<SimulatedPsoc1> target_;
    D0Wiring wiring_;
    std::string partName_;
};

inline std::vector<uint8_t> Pattern(int count, uint8_t seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

} // namespace vendrix::sim::simtest
