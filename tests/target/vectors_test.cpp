// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendrix {
namespace {

// One 22-bit vector as written by hand: 'R' reg write, 'M' mem write, 'r' mem read, '0' zero vector.
struct V {
    // Selects both the three-bit prefix and the layout of the rest in Encode; an unlisted letter
    // falls to the default case and becomes 22 zeros.
    char kind;
    int address;
    // Ignored for 'r' and '0', so those vectors may carry anything here.
    int data;
};

// Most significant bit first, so a field's first character is its highest bit: Bits(0x05, 8) gives
// 00000101. Bits above width are dropped silently, and a smaller value is padded with zeros on the
// left.
std::string Bits(int value, int width)
{
    std::string s;
    for (int i = width - 1; i >= 0; --i)
        s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

// Concatenates the vectors without separators. Each case yields exactly 22 characters (3 + 8 + 8 +
// 3 for writes, 3 + 8 + 11 for reads), so vector n starts at 22 * n and its data field at 22 * n +
// 11. The position arithmetic in the tests below depends on this.
std::string Encode(const std::vector<V>& vs)
{
    std::string s;
    for (const V& v : vs) {
        switch (v.kind) {
        case 'R': s += "110" + Bits(v.address, 8) + Bits(v.data, 8) + "111"; break;
        case 'M': s += "100" + Bits(v.address, 8) + Bits(v.data, 8) + "111"; break;
        case 'r': s += "101" + Bits(v.address, 8) + std::string(11, '1'); break;
        default: s += std::string(22, '0'); break;
        }
    }
    return s;
}

// Nine vectors, 198 bits. The order matters: the pointer must stay seventh, because the checksum
// test computes its bit position from that place.
std::vector<V> Preamble(int pointer = 0x80)
{
    return {{'R', 0xF7, 0x00}, {'R', 0xF6, 0x00},    {'M', 0xF8, 0x3A}, {'M', 0xF9, 0x03}, {'R', 0xF5, 0x00},
            {'R', 0xF4, 0x03}, {'M', 0xFB, pointer}, {'R', 0xF9, 0x30}, {'R', 0xFA, 0x40}};
}

// Three vectors that end a sequence. The function number comes first, which puts it third from the
// end of every string built with this.
std::vector<V> Tail(int function) { return {{'R', 0xF0, function}, {'R', 0xF8, 0x00}, {'R', 0xFF, 0x12}}; }

std::vector<V> Cat(std::vector<std::vector<V>> parts)
{
    std::vector<V> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct CatalogueCase {
    const char* name;
    const std::string* vector;
    // Written out separately rather than computed from expected, so a vector missing from the
    // hand-written list shows up as a length mismatch.
    size_t bits;
    std::string expected;
};

std::vector<CatalogueCase> Catalogue()
{
    // 19 vectors, 418 bits: the four common ones, five with a, the common ones again, six with b.
    // Each half closes with a zero vector.
    auto trim = [](int a, int b) {
        std::vector<V> common = {{'R', 0xF7, 0x00}, {'R', 0xF4, 0x03}, {'R', 0xF5, 0x00}, {'R', 0xF6, 0x08}};
        return Encode(Cat({common,
                           {{'R', 0xF8, 0x51}, {'R', 0xF9, a}, {'R', 0xFA, 0x30}, {'R', 0xFF, 0x12}, {'0', 0, 0}},
                           common,
                           {{'R', 0xF8, 0x60},
                            {'R', 0xF9, b},
                            {'R', 0xFA, 0x30},
                            {'R', 0xF7, 0x10},
                            {'R', 0xFF, 0x12},
                            {'0', 0, 0}}}));
    };
    // 14 vectors: 2 + 9 + 3, or 308 bits. The clock write comes first, so its data field is at
    // positions 11 to 18.
    auto flash = [](int clock, int function) {
        return Encode(Cat({{{'M', 0xFC, clock}, {'M', 0xFE, 0x56}}, Preamble(), Tail(function)}));
    };
    // 13 vectors, 286 bits. The FA write sits right after the preamble, at vector index 9.
    auto checksum = [](int fa, int pointer) { return Encode(Cat({Preamble(pointer), {{'M', 0xFA, fa}}, Tail(0x07)})); };
    // Strings that are not whole 22-bit vectors, or whose vectors do not end as Encode ends them,
    // are spelled out as literals. INITIALIZE_1 is 1 + 22 + 110 + 12 * 22 = 397 bits.
    return {
        {"INITIALIZE_1", &INITIALIZE_1, 397,
         "0"
         "1100101000000000000000" +
             std::string(110, '0') + Encode(Cat({Preamble(), Tail(0x09)}))},
        {"INITIALIZE_2", &INITIALIZE_2, 286, Encode(Cat({Preamble(), {{'M', 0xFA, 0x01}}, Tail(0x06)}))},
        {"INITIALIZE_3_COMMON", &INITIALIZE_3_COMMON, 418, trim(0xF8, 0xEA)},
        {"INITIALIZE_3_3V3", &INITIALIZE_3_3V3, 418, trim(0xF9, 0xE8)},
        {"INITIALIZE_3_5V", &INITIALIZE_3_5V, 418, trim(0xFD, 0xE8)},
        {"ID_SETUP", &ID_SETUP, 330,
         Encode(Cat({{{'R', 0xF7, 0x10}, {'R', 0xE0, 0x02}}, Preamble(), {{'M', 0xFA, 0x00}}, Tail(0x06)}))},
        {"VERIFY_SETUP", &VERIFY_SETUP, 264, Encode(Cat({Preamble(), Tail(0x01)}))},
        {"CHECKSUM_SETUP_32", &CHECKSUM_SETUP_32, 286, checksum(0x20, 0x80)},
        {"CHECKSUM_SETUP_64", &CHECKSUM_SETUP_64, 286, checksum(0x40, 0x80)},
        {"CHECKSUM_SETUP_128", &CHECKSUM_SETUP_128, 286, checksum(0x80, 0x00)},
        {"CHECKSUM_SETUP_256", &CHECKSUM_SETUP_256, 286, checksum(0x00, 0x80)},
        {"PROGRAM_BLOCK_CLK54", &PROGRAM_BLOCK_CLK54, 308, flash(0x54, 0x02)},
        {"PROGRAM_BLOCK_CLK15", &PROGRAM_BLOCK_CLK15, 308, flash(0x15, 0x02)},
        {"ERASE", &ERASE, 308, flash(0x15, 0x05)},
        {"SECURE_CLK54", &SECURE_CLK54, 308, flash(0x54, 0x04)},
        {"SECURE_CLK15", &SECURE_CLK15, 308, flash(0x15, 0x04)},
        {"SET_BANK", &SET_BANK, 66, Encode({{'R', 0xF7, 0x10}, {'R', 0xFA, 0x00}, {'R', 0xF7, 0x00}})},
        {"SET_BLOCK", &SET_BLOCK, 22, "1001111101000000000111"},
        {"WRITE_BYTE", &WRITE_BYTE, 24, "100100000000000000011100"},
        {"READ_BYTE", &READ_BYTE, 24, "101100000001111111111100"},
        // Each read is followed by 6 zero clocks, the part's margin before the next vector.
        {"READ_ID_WORD", &READ_ID_WORD, 56,
         "1011111100011111111111000000"
         "1011111100111111111111000000"},
        {"READ_CHECKSUM", &READ_CHECKSUM, 56,
         "1011111100111111111111000000"
         "1011111100011111111111000000"},
    };
}

TEST(VectorCatalogue, EveryStringHasItsLengthAndContent)
{
    for (const auto& c : Catalogue()) {
        // Names the entry in a failure message; the expectations do not stop the loop, so one run
        // reports every wrong string.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.vector->size(), c.bits);
        EXPECT_EQ(c.expected.size(), c.bits); // the hand-written expectation agrees with the length
        EXPECT_EQ(*c.vector, c.expected);
        EXPECT_EQ(c.vector->find_first_not_of("01"), std::string::npos);
    }
}

TEST(VectorCatalogue, EncodingExamples)
{
    EXPECT_EQ(WriteRegisterVector(0xF7, 0x00), "1101111011100000000111");
    // The read helper appends six zeros, giving 28 characters, whereas Encode's 'r' gives the bare
    // 22.
    EXPECT_EQ(ReadMemoryVector(0xF8), "1011111100011111111111000000");
}

TEST(VectorCatalogue, InitializeOneStartsWithItsOddBitAndPreambleAt133)
{
    EXPECT_EQ(INITIALIZE_1.substr(0, 23), "01100101000000000000000");
    // 133 is the odd bit, one 22-bit vector and 110 zeros.
    EXPECT_EQ(INITIALIZE_1.substr(133, 22), WriteRegisterVector(0xF7, 0x00));
    EXPECT_EQ(INITIALIZE_1.substr(133 + 22, 22), WriteRegisterVector(0xF6, 0x00));
}

// Positions at which two strings of equal length differ.
std::vector<size_t> Differences(const std::string& a, const std::string& b)
{
    std::vector<size_t> at;
    // Compares the common prefix only, in ascending order; a length difference is not reported
    // here but by the catalogue test.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

TEST(VectorCatalogue, EraseDiffersFromProgramBlockOnlyInTheFunctionNumber)
{
    // Function number is the data field of reg F0 <- fn, the third vector from the end: 02 vs 05.
    const size_t dataField = 308 - 3 * 22 + 11;
    // 02 is 00000010 and 05 is 00000101, so exactly the last three bits of the field differ: 253 +
    // 5 to 253 + 7.
    EXPECT_EQ(Differences(ERASE, PROGRAM_BLOCK_CLK15),
              (std::vector<size_t>{dataField + 5, dataField + 6, dataField + 7}));
}

TEST(VectorCatalogue, ChecksumSetupsDifferOnlyInBlockCountAndThe128Pointer)
{
    const size_t pointerData = 6 * 22 + 11; // mem FB <- 80 / 00, 7th preamble vector
    const size_t countData = 9 * 22 + 11;   // mem FA <- count
    // Ties the exported field position to the layout: 9 * 22 + 11 = 209.
    EXPECT_EQ(countData, static_cast<size_t>(kChecksumBlocksField));
    auto onlyIn = [](const std::vector<size_t>& diffs, size_t from, size_t width) {
        for (size_t d : diffs)
            if (d < from || d >= from + width)
                return false;
        // No difference at all counts as failure, so two identical setups cannot pass.
        return !diffs.empty();
    };
    EXPECT_TRUE(onlyIn(Differences(CHECKSUM_SETUP_32, CHECKSUM_SETUP_64), countData, 8));
    // 256 does not fit in eight bits and is encoded as 00, so only the single set bit of 40
    // differs.
    EXPECT_TRUE(onlyIn(Differences(CHECKSUM_SETUP_64, CHECKSUM_SETUP_256), countData, 8));
    // 128 alone clears the pointer bit.
    EXPECT_EQ(CHECKSUM_SETUP_128[pointerData], '0');
    for (const auto* v : {&CHECKSUM_SETUP_32, &CHECKSUM_SETUP_64, &CHECKSUM_SETUP_256})
        EXPECT_EQ((*v)[pointerData], '1');
    auto d = Differences(CHECKSUM_SETUP_64, CHECKSUM_SETUP_128);
    // The positions ascend and the pointer write precedes the count write, so the pointer bit, at
    // 143, must come first. The remaining differences must then lie in the count.
    EXPECT_EQ(d.front(), pointerData);
    EXPECT_TRUE(onlyIn({d.begin() + 1, d.end()}, countData, 8));
}

TEST(VectorCatalogue, ClockVariantsDifferOnlyInTheClockValue)
{
    auto d = Differences(PROGRAM_BLOCK_CLK54, PROGRAM_BLOCK_CLK15);
    // Without this, identical strings would skip the loop and pass.
    ASSERT_FALSE(d.empty());
    for (size_t i : d)
        EXPECT_TRUE(i >= 11 && i < 19) << i; // data field of mem FC <- clock
    // Both pairs share the leading clock write, so 54 against 15 must differ at the same
    // positions, 12 and 18.
    EXPECT_EQ(Differences(SECURE_CLK54, SECURE_CLK15), d);
}

} // namespace
} // namespace vendrix
