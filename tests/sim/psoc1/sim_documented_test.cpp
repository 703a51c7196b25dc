// SPDX-License-Identifier: GPL-3.0-or-later
// The values the simulated part holds flash writes to: the CLOCK and DELAY of
// every call that changes flash, by family, and the trims Initialize-3 must
// have copied for the supply. Other values still write, but are marked.

#include "sim_bench.h"

namespace vendrix::sim::simtest {
namespace {

constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kProtect = 0x04;
constexpr uint8_t kEraseAll = 0x05;

struct TimingCase {
    const char* part;
    uint8_t function;
    uint8_t clock;
    uint8_t delay;
    bool documented;
};

void PrintTo(const TimingCase& c, std::ostream* os)
{
    *os << c.part << " function " << int(c.function) << " clock " << std::hex << int(c.clock) << " delay "
        << int(c.delay);
}

class SimFlashTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(SimFlashTiming, OtherValuesStillWriteButAreMarked)
{
    const TimingCase& c = GetParam();
    SimBench b(c.part);
    b.enter();
    const auto data = Pattern(64, 0x3C);
    b.writeMem(0x80, c.function == kProtect ? std::vector<uint8_t>(64, 0xFF) : data);
    ASSERT_TRUE(b.sromRuns(c.function, {.blockOrTable = 7, .clock = c.clock, .delay = c.delay}));

    EXPECT_EQ(b.target().undocumentedWrites().empty(), c.documented);
    if (c.function == kWriteBlock) {
        EXPECT_TRUE(std::equal(data.begin(), data.end(), b.target().flash().begin() + 7 * 64));
        EXPECT_EQ(b.target().writtenUndocumented(7), !c.documented);
        EXPECT_FALSE(b.target().writtenUndocumented(6));
    } else if (c.function == kProtect) {
        EXPECT_EQ(b.target().protection(0), Protection::W);
        EXPECT_EQ(b.target().writtenUndocumented(0), !c.documented);
    } else {
        EXPECT_EQ(b.target().writtenUndocumented(b.target().part().flashSizeKB * 16 - 1), !c.documented);
    }
    b.target().clearUndocumentedWrites();
}

INSTANTIATE_TEST_SUITE_P(
    SimFamilies, SimFlashTiming,
    ::testing::Values(
        TimingCase{"CY8C29466", kWriteBlock, 0x54, 0x56, true}, TimingCase{"CY8C29466", kWriteBlock, 0x15, 0x56, false},
        TimingCase{"CY8C24794", kWriteBlock, 0x15, 0x56, false}, TimingCase{"CY8C24094", kWriteBlock, 0x54, 0x56, true},
        TimingCase{"CY8C21434", kWriteBlock, 0x15, 0x56, false}, TimingCase{"CY8C22113", kWriteBlock, 0x54, 0x56, true},
        TimingCase{"CY8C24423A", kWriteBlock, 0x54, 0x56, true}, TimingCase{"CY8C27443", kWriteBlock, 0x15, 0x56, true},
        TimingCase{"CY8C27443", kWriteBlock, 0x54, 0x56, false},
        TimingCase{"CY8C27443", kWriteBlock, 0x15, 0x55, false}, TimingCase{"CY8C27443", kProtect, 0x15, 0x56, true},
        TimingCase{"CY8C27443", kProtect, 0x54, 0x56, true}, TimingCase{"CY8C24794", kProtect, 0x15, 0x56, false},
        TimingCase{"CY8C21123", kProtect, 0x54, 0x56, true}, TimingCase{"CY8C29466", kEraseAll, 0x15, 0x56, true},
        TimingCase{"CY8C29466", kEraseAll, 0x54, 0x56, false}, TimingCase{"CY8C27443", kEraseAll, 0x15, 0x00, false}));

// Calls that do not change flash take no CLOCK.
TEST(SimFlashTimingRules, ReadsAndChecksumsAreNotMarked)
{
    SimBench b("CY8C29466");
    b.enter();
    for (uint8_t function : {0x01, 0x06, 0x07})
        ASSERT_TRUE(b.sromRuns(function, {.clock = 0x00, .delay = 0x00}));
    EXPECT_TRUE(b.target().undocumentedWrites().empty());
}

struct TrimCase {
    const char* name;
    SupplyVoltage supply;
    std::string copies; // the trim strings' work, or nothing
    bool documented;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class SimTrims : public ::testing::TestWithParam<TrimCase> {};

// Table 1 leaves the trims at F8..FF; the bandgap (1,EA) and oscillator (1,E8)
// trims must come from F8/F9 at 3.3 V and from FC/FD at 5 V when flash is written.
TEST_P(SimTrims, FlashWritesNeedTheTrimsOfTheSupply)
{
    const TrimCase& c = GetParam();
    SimBench b("CY8C24423");
    b.target().setSupplyVoltage(c.supply);
    b.enter(); // copies the right trims
    ASSERT_TRUE(b.sromRuns(0x06, {.blockOrTable = 1}));
    b.clock(WriteReg(0xF7, 0x10) + WriteReg(0xEA, 0x00) + WriteReg(0xE8, 0x00) + WriteReg(0xF7, 0x00) + c.copies);
    b.writeMem(0x80, Pattern(64, 9));
    ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = 1}));
    EXPECT_EQ(b.target().undocumentedWrites().empty(), c.documented);
    EXPECT_EQ(b.target().flash()[64], Pattern(64, 9)[0]);
    b.target().clearUndocumentedWrites();
}

INSTANTIATE_TEST_SUITE_P(
    SimSupplies, SimTrims,
    ::testing::Values(
        TrimCase{"FiveVoltFromFcFd", SupplyVoltage::V5, TrimCopy(0xFC, 0xEA) + TrimCopy(0xFD, 0xE8), true},
        TrimCase{"FiveVoltBandgapFromF8", SupplyVoltage::V5, TrimCopy(0xF8, 0xEA) + TrimCopy(0xFD, 0xE8), false},
        TrimCase{"FiveVoltOscillatorFromF9", SupplyVoltage::V5, TrimCopy(0xFC, 0xEA) + TrimCopy(0xF9, 0xE8), false},
        TrimCase{"ThreeVoltFromF8F9", SupplyVoltage::V3_3, TrimCopy(0xF8, 0xEA) + TrimCopy(0xF9, 0xE8), true},
        TrimCase{"ThreeVoltWithTheFiveVoltPair", SupplyVoltage::V3_3, TrimCopy(0xFC, 0xEA) + TrimCopy(0xFD, 0xE8),
                 false},
        TrimCase{"NoTrimsCopied", SupplyVoltage::V5, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The trim strings' instructions: MOV A,[expr] loads A from SRAM, MOV
// reg[expr],A stores it in the register bank the flags select.
TEST(SimTrims, TrimCopyMovesTheSramByteIntoTheBankOneRegister)
{
    SimBench b("CY8C24423");
    b.enter();
    b.clock(WriteMem(0xFC, 0xA7) + TrimCopy(0xFC, 0xEA));
    EXPECT_EQ(b.target().bank1Register(0xEA), 0xA7);
    EXPECT_TRUE(b.target().sromCalls().empty()); // an instruction, not a supervisory call
}

} // namespace
} // namespace vendrix::sim::simtest
