// SPDX-License-Identifier: GPL-3.0-or-later
// ISSP vectors on the simulated part: framing, memory and register access,
// and where in a read vector the part drives the line.

#include "sim_bench.h"

#include <vector>

namespace vendrix::sim::simtest {
namespace {

TEST(SimVectors, WrittenMemoryReadsBack)
{
    SimBench b;
    b.enter();
    const std::vector<std::pair<uint8_t, uint8_t>> cells{
        {0x00, 0xFF}, {0x7F, 0x01}, {0x80, 0xA5}, {0xBF, 0x80}, {0xFF, 0x3C}};
    for (auto [address, data] : cells)
        b.clock(WriteMem(address, data));
    for (auto [address, data] : cells)
        EXPECT_EQ(b.readMem(address), data) << int(address);
}

// The part drives only bits 13..20 of a read vector: with the host sending
// 0s in bits 11..21, the turnaround and the last bit read 0 around an FF.
TEST(SimVectors, ReadAnswerOccupiesBits13To20Only)
{
    SimBench b;
    b.enter();
    b.clock(WriteMem(0x42, 0xFF) + WriteMem(0x43, 0x81));
    const std::string quietHost = "101" + Bits(0x42, 8) + Zeros(11);
    EXPECT_EQ(b.clock(quietHost), quietHost.substr(0, 11) + "00" + "11111111" + "0");

    const std::string samples = b.clock(ReadMem(0x43) + ReadMem(0x42));
    EXPECT_EQ(samples.substr(0, 22), "101" + Bits(0x43, 8) + "11" + "10000001" + "1");
    EXPECT_EQ(ByteAt(samples, 22 + kAnswerAt), 0xFF);
}

struct FramingCase {
    const char* name;
    std::vector<std::string> calls; // bit strings, one bridge call each
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class SimFraming : public ::testing::TestWithParam<FramingCase> {};

// Every case writes 5A to memory 30 and 6B to memory 31.
TEST_P(SimFraming, VectorIsHeard)
{
    SimBench b;
    b.enter();
    for (const std::string& bits : GetParam().calls)
        b.clock(bits);
    EXPECT_EQ(b.readMem(0x30), 0x5A);
    EXPECT_EQ(b.readMem(0x31), 0x6B);
}

const std::string kFirst = WriteMem(0x30, 0x5A);
const std::string kSecond = WriteMem(0x31, 0x6B);

INSTANTIATE_TEST_SUITE_P(
    SimVectorStreams, SimFraming,
    ::testing::Values(FramingCase{"BackToBack", {kFirst + kSecond}},
                      FramingCase{"ZerosBetweenAndAround", {Zeros(7) + kFirst + Zeros(1) + kSecond + Zeros(30)}},
                      FramingCase{"AnyTrailer", {kFirst.substr(0, 19) + "000" + kSecond.substr(0, 19) + "010"}},
                      FramingCase{"SplitAcrossBridgeCalls",
                                  {kFirst.substr(0, 9), kFirst.substr(9) + kSecond.substr(0, 20), kSecond.substr(20)}},
                      FramingCase{"AfterARead", {ReadMem(0x30) + kFirst + ReadMem(0x31) + kSecond}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimVectors, RegistersAreASeparateSpace)
{
    SimBench b;
    b.enter();
    b.clock(WriteReg(0x80, 0x11) + WriteMem(0x80, 0x22));
    EXPECT_EQ(b.readReg(0x80), 0x11);
    EXPECT_EQ(b.readMem(0x80), 0x22);
}

// F7 <- 10 selects register bank 1, F7 <- 00 bank 0; the CPU registers
// (A at F0 here) are the same in both.
TEST(SimVectors, RegisterBanks)
{
    SimBench b;
    b.enter();
    b.clock(WriteReg(0x40, 0x01) + WriteReg(0xF7, 0x10) + WriteReg(0x40, 0x02) + WriteReg(0xF0, 0x77));
    EXPECT_EQ(b.readReg(0x40), 0x02);
    b.clock(WriteReg(0xF7, 0x00));
    EXPECT_EQ(b.readReg(0x40), 0x01);
    EXPECT_EQ(b.readReg(0xF0), 0x77);
}

} // namespace
} // namespace vendrix::sim::simtest
