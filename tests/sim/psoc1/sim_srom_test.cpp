// SPDX-License-Identifier: GPL-3.0-or-later
// SROM functions of the simulated part, called with hand-built vectors, and
// the calls it must refuse.

#include "sim_bench.h"

#include "target/device_table.h"

#include <functional>

namespace vendrix::sim::simtest {
namespace {

// Calls the SROM functions of simulated parts and compares return codes, SRAM, flash and
// protection with what the part should hold. A test usually sets up flash or protection directly
// through target(), enters programming mode, loads the buffer at SRAM 80, selects a flash bank and
// then makes the call. The bank must be selected before the call that uses it. Parameters and
// results share SRAM from F8 on, so a result has to be read before the next call overwrites it.
constexpr uint8_t kReadBlock = 0x01;
constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kProtect = 0x04;
constexpr uint8_t kEraseAll = 0x05;
constexpr uint8_t kTableRead = 0x06;
constexpr uint8_t kChecksum = 0x07;

// Flash is one flat array with the banks end to end. Bank 2, block 77 of a part with 128 blocks
// per bank starts at (2 * 128 + 77) * 64 = 21312.
size_t FlashOffset(int blocksPerBank, int bank, int block)
{
    return static_cast<size_t>((bank * blocksPerBank + block) * 64);
}

// Returns a copy, so it stays valid when flash changes later. Bank and block must lie within the
// part, as nothing here checks them.
std::vector<uint8_t> FlashBlock(SimulatedPsoc1& t, int bank, int block)
{
    const auto first = t.flash().begin() + static_cast<ptrdiff_t>(FlashOffset(t.blocksPerBank(), bank, block));
    return {first, first + 64};
}

// Writes the array directly, without an SROM call, so it works before enter() and ignores
// protection. It copies as many bytes as data holds; more than 64 would run into the next block.
void SetFlashBlock(SimulatedPsoc1& t, int bank, int block, const std::vector<uint8_t>& data)
{
    std::copy(data.begin(), data.end(),
              t.flash().begin() + static_cast<ptrdiff_t>(FlashOffset(t.blocksPerBank(), bank, block)));
}

// The low byte is at F8 and the high byte at F9: a sum of 2176 (0880 hex) reads back as 80 and 08.
uint16_t ReadChecksum(SimBench& b) { return static_cast<uint16_t>(b.readMem(0xF9) << 8 | b.readMem(0xF8)); }

TEST(SimSrom, EveryPartAnswersItsSiliconIdAndHasItsFlashLayout)
{
    for (const DeviceInfo& part : DeviceTable()) {
        SCOPED_TRACE(std::string(part.name));
        SimBench b(part.name);
        b.enter();
        ASSERT_TRUE(b.sromRuns(kTableRead, {.blockOrTable = 0}));
        EXPECT_EQ(b.readMem(0xF8), 0x00);
        EXPECT_EQ(b.readMem(0xF9), part.partCode);

        // The last block of the last bank is the end of flash; one more is past the bank.
        const int blocksPerBank = part.bankCount >= 2 ? 128 : part.flashSizeKB * 16;
        const auto data = Pattern(64, part.partCode);
        b.writeMem(0x80, data);
        // Bank numbers start at 0, so a part with four banks gets 3, and a single-bank part gets
        // 0.
        b.clock(SelectFlashBank(static_cast<uint8_t>(part.bankCount - 1)));
        ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = static_cast<uint8_t>(blocksPerBank - 1)}));
        // Must hold before the next check, which steps back 64 bytes from the end of flash.
        ASSERT_EQ(b.target().flash().size(), static_cast<size_t>(part.flashSizeKB) * 1024);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), b.target().flash().end() - 64));
        // The block number is one byte. In a bank of 256 blocks each value is a valid block, and
        // 256 itself would be cast to 0.
        if (blocksPerBank < 256) {
            EXPECT_FALSE(b.sromRuns(kWriteBlock, {.blockOrTable = static_cast<uint8_t>(blocksPerBank)}));
        }
    }
}

TEST(SimSrom, SiliconIdOverride)
{
    // 00 00 shows that a zero override is used as an ID and not taken as "no override"; 01 0B has
    // a first byte other than 00.
    const std::vector<std::pair<uint8_t, uint8_t>> ids{{0x00, 0x2E}, {0x00, 0x00}, {0x01, 0x0B}};
    for (auto [byte1, byte2] : ids) {
        SimBench b;
        b.target().setSiliconIdOverride(byte1, byte2);
        b.enter();
        ASSERT_TRUE(b.sromRuns(kTableRead, {.blockOrTable = 0}));
        EXPECT_EQ(b.readMem(0xF8), byte1);
        EXPECT_EQ(b.readMem(0xF9), byte2);
    }
}

TEST(SimSrom, ReadBlockCopiesTheBlockOfTheSelectedBank)
{
    SimBench b("CY8C29466");
    for (int bank = 0; bank < 4; ++bank)
        for (int block = 0; block < 128; ++block)
            SetFlashBlock(b.target(), bank, block, Pattern(64, static_cast<uint8_t>(bank * 128 + block)));
    b.enter();
    // The order goes up to bank 3 and back to 1, so each selection has to replace the one before
    // it.
    for (auto [bank, block] : std::vector<std::pair<int, int>>{{0, 0}, {2, 77}, {3, 127}, {1, 0}}) {
        b.clock(SelectFlashBank(static_cast<uint8_t>(bank)));
        ASSERT_TRUE(b.sromRuns(kReadBlock, {.blockOrTable = static_cast<uint8_t>(block)}));
        EXPECT_EQ(b.readMem(0x80, 64), FlashBlock(b.target(), bank, block)) << bank << "/" << block;
        EXPECT_EQ(b.readMem(0xF8), 0x00); // return code OK, in place of the key
        // The fill seeds wrap at 256: bank 2, block 77 has seed 333 - 256 = 77, the same as bank
        // 0, block 77. The bank in the call log tells these two apart.
        EXPECT_EQ(b.target().sromCalls().back().bank, bank);
    }
}

TEST(SimSrom, WriteBlockStoresTheBufferInTheSelectedBank)
{
    SimBench b("CY8C29466");
    b.enter();
    for (auto [bank, block] : std::vector<std::pair<int, int>>{{0, 0}, {1, 5}, {3, 127}}) {
        const auto data = Pattern(64, static_cast<uint8_t>(0x11 * bank + block));
        b.writeMem(0x80, data);
        b.clock(SelectFlashBank(static_cast<uint8_t>(bank)));
        ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = static_cast<uint8_t>(block)}));
        EXPECT_EQ(FlashBlock(b.target(), bank, block), data);
    }
    // These are the block after bank 0, block 0 and the one before bank 1, block 5. They still
    // hold the initial 00, so the writes did not spill into them.
    EXPECT_EQ(FlashBlock(b.target(), 0, 1), std::vector<uint8_t>(64, 0x00));
    EXPECT_EQ(FlashBlock(b.target(), 1, 4), std::vector<uint8_t>(64, 0x00));
}

// Register FA is the flash bank only in register bank 1 (in bank 0 it is
// CODE2); a single-bank part has no bank to select.
TEST(SimSrom, FlashBankSelection)
{
    struct Case {
        const char* part;
        std::string select;
        int bank;
    };
    // The second case writes 02 to FA with register bank 0 selected, so the flash bank stays 0.
    // CY8C24794 has a second bank and takes the selection; CY8C27443 has one bank, so selecting 1
    // still writes to bank 0.
    const std::vector<Case> cases{
        {"CY8C29466", SelectFlashBank(2), 2},
        {"CY8C29466", WriteReg(0xF7, 0x00) + WriteReg(0xFA, 0x02), 0},
        {"CY8C24794", SelectFlashBank(1), 1},
        {"CY8C27443", SelectFlashBank(1), 0},
    };
    for (const Case& c : cases) {
        SimBench b(c.part);
        b.enter();
        const auto data = Pattern(64, 0x99);
        b.writeMem(0x80, data);
        b.clock(c.select);
        ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = 3}));
        EXPECT_EQ(b.target().sromCalls().back().bank, c.bank) << c.part;
        EXPECT_EQ(FlashBlock(b.target(), c.bank, 3), data) << c.part;
    }
}

TEST(SimSrom, ProtectSetsTheModesOfTheSelectedBankOnly)
{
    SimBench b("CY8C29466");
    // setProtection counts blocks across the whole part, so 130 is block 2 of bank 1.
    b.target().setProtection(130, Protection::W); // bank 1
    b.enter();
    std::vector<uint8_t> modes(64, 0x00);
    // Two bits per block, lowest pair first: 00 is U, 01 is F, 10 is R and 11 is W.
    modes[0] = 0b11'10'01'00;  // blocks 0..3: U F R W
    modes[31] = 0b10'00'00'00; // block 127: R
    // If this byte were used, it would set the first four blocks of bank 3, which start at 384;
    // one of them is checked below.
    modes[32] = 0xFF;          // past a 128-block bank's 32 bytes
    b.writeMem(0x80, modes);
    b.clock(SelectFlashBank(2));
    ASSERT_TRUE(b.sromRuns(kProtect));
    // Bank 2 starts at block 2 * 128 = 256.
    const int first = 256;
    EXPECT_EQ(b.target().protection(first + 0), Protection::U);
    EXPECT_EQ(b.target().protection(first + 1), Protection::F);
    EXPECT_EQ(b.target().protection(first + 2), Protection::R);
    EXPECT_EQ(b.target().protection(first + 3), Protection::W);
    EXPECT_EQ(b.target().protection(first + 4), Protection::U);
    EXPECT_EQ(b.target().protection(first + 127), Protection::R);
    EXPECT_EQ(b.target().protection(384), Protection::U);
    EXPECT_EQ(b.target().protection(130), Protection::W);
}

TEST(SimSrom, ProtectTakesABytePerFourBlocksOfTheBank)
{
    SimBench b("CY8C21123"); // 64 blocks: 16 bytes
    b.enter();
    std::vector<uint8_t> modes(17, 0x00);
    modes[15] = 0b11'00'00'00;
    modes[16] = 0xFF;
    b.writeMem(0x80, modes);
    ASSERT_TRUE(b.sromRuns(kProtect));
    for (int block = 0; block < 63; ++block)
        EXPECT_EQ(b.target().protection(block), Protection::U) << block;
    // The top two bits of byte 15 belong to block 15 * 4 + 3 = 63, the last one of this part.
    EXPECT_EQ(b.target().protection(63), Protection::W);
}

TEST(SimSrom, EraseAllClearsEveryBankAndAllProtection)
{
    SimBench b("CY8C29466");
    std::fill(b.target().flash().begin(), b.target().flash().end(), 0x30);
    // These blocks lie in banks 0, 1 and 3; 511 is the last block of the part.
    for (int block : {0, 200, 511})
        b.target().setProtection(block, Protection::W);
    b.enter();
    // One call without a bank selection covers the whole part, and W protection does not stop it
    // as it stops WriteBlock.
    ASSERT_TRUE(b.sromRuns(kEraseAll));
    EXPECT_TRUE(std::all_of(b.target().flash().begin(), b.target().flash().end(), [](uint8_t v) { return v == 0; }));
    for (int block : {0, 200, 511})
        EXPECT_EQ(b.target().protection(block), Protection::U);
}

struct ChecksumCase {
    const char* part;
    uint8_t bank;
    uint8_t blocks; // 00 = 256
    uint16_t expected;
};

void PrintTo(const ChecksumCase& c, std::ostream* os)
{
    *os << c.part << " bank " << int(c.bank) << " N " << int(c.blocks);
}

class SimChecksum : public ::testing::TestWithParam<ChecksumCase> {};

// Every block holds 01 in its first byte and 10 x (bank + 1) in its last, so
// a block of bank k adds 1 + 16 (k + 1). The pointer is 00, as the tool sends it.
TEST_P(SimChecksum, SumsTheFirstBlocksOfTheBank)
{
    const ChecksumCase& c = GetParam();
    SimBench b(c.part);
    auto& t = b.target();
    for (int bank = 0; bank < t.part().bankCount; ++bank)
        for (int block = 0; block < t.blocksPerBank(); ++block) {
            t.flash()[FlashOffset(t.blocksPerBank(), bank, block)] = 0x01;
            // The marked bytes are the two ends of a block, so a sum that misses either end comes
            // out wrong. A block of bank 2 adds 1 + 48 = 49.
            t.flash()[FlashOffset(t.blocksPerBank(), bank, block) + 63] = static_cast<uint8_t>(0x10 * (bank + 1));
        }
    b.enter();
    b.clock(SelectFlashBank(c.bank));
    ASSERT_TRUE(b.sromRuns(kChecksum, {.blockOrTable = c.blocks, .pointer = 0x00}));
    EXPECT_EQ(ReadChecksum(b), c.expected);
}

// A count past the end of the bank stops there and does not run on into the next bank. 41 hex asks
// for 65 blocks, but CY8C21123 has 64, giving 64 * 17 = 1088. On CY8C27443, with 256 blocks, FF is
// within the bank and sums 255.
INSTANTIATE_TEST_SUITE_P(
    SimBanks, SimChecksum,
    ::testing::Values(ChecksumCase{"CY8C29466", 0, 0x80, 128 * 17},
                      ChecksumCase{"CY8C29466", 3, 0x00, 128 * 65}, // 256 clamped to the bank
                      ChecksumCase{"CY8C29466", 2, 0x20, 32 * 49}, ChecksumCase{"CY8C24794", 1, 0x80, 128 * 33},
                      ChecksumCase{"CY8C27443", 0, 0x00, 256 * 17}, ChecksumCase{"CY8C27443", 0, 0xFF, 255 * 17},
                      ChecksumCase{"CY8C21123", 0, 0x00, 64 * 17}, ChecksumCase{"CY8C21123", 0, 0x41, 64 * 17},
                      ChecksumCase{"CY8C22113", 0, 0x20, 32 * 17}));

TEST(SimSrom, ChecksumWrapsAt16BitsAndWorksOnProtectedParts)
{
    SimBench b("CY8C27443");
    std::fill(b.target().flash().begin(), b.target().flash().end(), 0xFF);
    for (int block = 0; block < 256; ++block)
        b.target().setProtection(block, Protection::W);
    b.enter();
    ASSERT_TRUE(b.sromRuns(kChecksum, {.blockOrTable = 0x00}));
    // The full sum is 16384 * 255 = 3FC000 hex, of which the low 16 bits, C000, remain.
    EXPECT_EQ(ReadChecksum(b), (256 * 64 * 0xFF) & 0xFFFF);
}

struct ProtectionCase {
    Protection mode;
    bool readable;
    bool writable;
};

void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << "mode " << int(c.mode); }

class SimBlockProtection : public ::testing::TestWithParam<ProtectionCase> {};

// ReadBlock and WriteBlock run on a protected block as on any other: they take
// and release the line, but leave return code 01 and SRAM and flash as they
// were. The next block is unprotected.
TEST_P(SimBlockProtection, GuardsReadsAndWrites)
{
    const ProtectionCase& c = GetParam();
    SimBench b;
    const auto inFlash = Pattern(64, 0x21);
    const auto fromHost = Pattern(64, 0x77);
    SetFlashBlock(b.target(), 0, 9, inFlash);
    SetFlashBlock(b.target(), 0, 10, inFlash);
    b.target().setProtection(9, c.mode);
    b.enter();

    // The buffer holds other data than the block, so the check after the read can tell a copied
    // block from an untouched buffer.
    b.writeMem(0x80, fromHost);
    ASSERT_TRUE(b.sromRuns(kReadBlock, {.blockOrTable = 9}));
    EXPECT_EQ(b.readMem(0xF8), c.readable ? 0x00 : 0x01);
    EXPECT_EQ(b.readMem(0x80, 64), c.readable ? inFlash : fromHost);

    // A permitted read has replaced the buffer with the block's own contents. Without this reload,
    // a write would store what is already there and prove nothing.
    b.writeMem(0x80, fromHost);
    ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = 9}));
    EXPECT_EQ(b.readMem(0xF8), c.writable ? 0x00 : 0x01);
    EXPECT_EQ(FlashBlock(b.target(), 0, 9), c.writable ? fromHost : inFlash);

    // Block 10 takes the same buffer in all modes, which ties the refusal to block 9 and shows
    // that a return code 01 does not carry over to the next call.
    ASSERT_TRUE(b.sromRuns(kWriteBlock, {.blockOrTable = 10}));
    EXPECT_EQ(b.readMem(0xF8), 0x00);
    EXPECT_EQ(FlashBlock(b.target(), 0, 10), fromHost);
}

INSTANTIATE_TEST_SUITE_P(SimModes, SimBlockProtection,
                         ::testing::Values(ProtectionCase{Protection::U, true, true},
                                           ProtectionCase{Protection::F, true, true},
                                           ProtectionCase{Protection::R, false, false},
                                           ProtectionCase{Protection::W, false, false}));

struct NotRunCase {
    const char* name;
    const char* part;
    uint8_t function;
    SromParams params;
};

void PrintTo(const NotRunCase& c, std::ostream* os) { *os << c.name; }

class SimCallNotRun : public ::testing::TestWithParam<NotRunCase> {};

// A call that does not run leaves the line to the host and changes nothing.
TEST_P(SimCallNotRun, LeavesLineAndMemoryAlone)
{
    const NotRunCase& c = GetParam();
    SimBench b(c.part);
    // 5C differs both from erased flash (00) and from the buffer pattern, so either an erase or a
    // write would be visible. The F mode on block 1 does the same for calls that change
    // protection.
    std::fill(b.target().flash().begin(), b.target().flash().end(), 0x5C);
    b.target().setProtection(1, Protection::F);
    b.enter();
    const auto buffer = Pattern(64, 0x40);
    b.writeMem(0x80, buffer);
    const std::vector<uint8_t> flashBefore = b.target().flash();

    // Ten zero samples after the call mean the part never took the line.
    EXPECT_EQ(b.callSrom(c.function, c.params), Zeros(10));
    ASSERT_FALSE(b.target().sromCalls().empty());
    EXPECT_FALSE(b.target().sromCalls().back().ran);
    EXPECT_FALSE(b.target().sromFunctionRunning());
    EXPECT_EQ(b.readMem(0x80, 64), buffer);
    // No return code was stored, so F8 still holds the first key as the host sent it, 3B in the
    // WrongFirstKey case.
    EXPECT_EQ(b.readMem(0xF8), c.params.key1);
    EXPECT_TRUE(b.target().flash() == flashBefore);
    EXPECT_EQ(b.target().protection(1), Protection::F);
}

// The block numbers are the first ones past the bank: 64 where blocks run from 0 to 63, and 128
// where they run to 127. CY8C29466 has further banks, yet block 128 does not reach into the next
// one. Checksum changes no memory but needs the right keys all the same.
INSTANTIATE_TEST_SUITE_P(
    SimRefusals, SimCallNotRun,
    ::testing::Values(NotRunCase{"WrongFirstKey", "CY8C27443", kWriteBlock, {.key1 = 0x3B}},
                      NotRunCase{"WrongSecondKey", "CY8C27443", kEraseAll, {.key2 = 0x00}},
                      NotRunCase{"WrongKeysOnChecksum", "CY8C27443", kChecksum, {.key1 = 0x00, .key2 = 0x00}},
                      NotRunCase{"ReadBlockPointerNot80", "CY8C27443", kReadBlock, {.pointer = 0x00}},
                      NotRunCase{"WriteBlockPointerNot80", "CY8C27443", kWriteBlock, {.pointer = 0x40}},
                      NotRunCase{"ProtectPointerNot80", "CY8C27443", kProtect, {.pointer = 0x00}},
                      NotRunCase{"WriteBlockPastTheBank", "CY8C21123", kWriteBlock, {.blockOrTable = 64}},
                      NotRunCase{"ReadBlockPastTheBank", "CY8C29466", kReadBlock, {.blockOrTable = 128}},
                      NotRunCase{"NoSuchTable", "CY8C27443", kTableRead, {.blockOrTable = 4}},
                      NotRunCase{"NoSuchFunction", "CY8C27443", 0x0A, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing 12 to CPU_SCR0 with another instruction in CODE0 (as the trim
// strings do), or writing another value, is no SROM call.
TEST(SimSrom, OnlyTheSupervisoryCallInstructionCallsTheSrom)
{
    SimBench b;
    b.enter();
    b.writeMem(0x80, Pattern(64, 1));
    // Both keys, block 0 and pointer 80 are valid for WriteBlock, so only the tail that follows
    // can keep the call from happening.
    const std::string params = WriteMem(0xF8, 0x3A) + WriteMem(0xF9, 0x03) + WriteMem(0xFA, 0x00) +
                               WriteMem(0xFB, 0x80);
    // Each tail spoils one condition: this one has 60 in CODE0 where the call needs 00, the next
    // one writes 13 to CPU_SCR0 in place of 12.
    const std::string otherInstruction = WriteReg(0xF0, kWriteBlock) + WriteReg(0xF8, 0x60) + WriteReg(0xFF, 0x12);
    const std::string otherValue = WriteReg(0xF0, kWriteBlock) + WriteReg(0xF8, 0x00) + WriteReg(0xFF, 0x13);
    for (const std::string& tail : {otherInstruction, otherValue})
        EXPECT_EQ(b.clock(params + tail + Zeros(10)).substr(params.size() + tail.size()), Zeros(10));
    // Refused calls are logged with ran false, but these were not calls at all, so the log stays
    // empty.
    EXPECT_TRUE(b.target().sromCalls().empty());
    EXPECT_EQ(FlashBlock(b.target(), 0, 0), std::vector<uint8_t>(64, 0x00));
}

} // namespace
} // namespace vendrix::sim::simtest
