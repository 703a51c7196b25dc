// SPDX-License-Identifier: GPL-3.0-or-later
// Every block of a part written and read back the way a programmer does it:
// packed SRAM transfers, block number, SROM call, wait for the line to fall.

#include "sim_bench.h"

namespace vendrix::sim::simtest {
namespace {

constexpr uint8_t kReadBlock = 0x01;
constexpr uint8_t kWriteBlock = 0x02;

// The i / 64 term tells apart blocks that the multiplier alone would make equal, since i * 131
// repeats every 256 bytes: block 0 starts with 0, block 1 (i = 64) with 193 and block 4 (i = 256)
// with 4.
std::vector<uint8_t> Image(size_t size)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 131 + i / 64);
    return image;
}

// The data goes out ahead of the SROM call that writes it. A failed ASSERT leaves only this
// helper, so the caller's loop goes on to the next block.
void WriteBlock(SimBench& b, const uint8_t* data, uint8_t block)
{
    b.streamSpi4(Pack(PackedWriteEntries(std::span<const uint8_t>(data, 64))));
    ASSERT_EQ(b.callSrom(kWriteBlock, {.blockOrTable = block})[2], '1');
    ASSERT_LE(b.finishCall(502), 500);
}

std::vector<uint8_t> ReadBlock(SimBench& b, uint8_t block)
{
    const std::string window = b.callSrom(kReadBlock, {.blockOrTable = block}, 60);
    EXPECT_EQ(window[3], '1');
    // The call may end inside the 60 clocks; only a line still high at the last one is polled.
    if (window.back() == '1') {
        EXPECT_LE(b.readsWhileHigh(11), 10);
    }
    b.settle();
    const std::string samples = Unpack(b.streamSpi4(Pack(PackedReadEntries(64))));
    std::vector<uint8_t> data;
    for (int j = 0; j < 64; ++j)
        data.push_back(ByteAt(samples, static_cast<size_t>(j * kEntryBits + kAnswerAt)));
    return data;
}

class SimWholePart : public ::testing::TestWithParam<const char*> {};

TEST_P(SimWholePart, ProgramsAndReadsBackEveryBlockOfEveryBank)
{
    SimBench b(GetParam());
    const int banks = b.target().part().bankCount;
    const int blocks = b.target().blocksPerBank();
    const auto image = Image(b.target().flash().size());
    ASSERT_TRUE(b.ch341().CH341SetStream(0x80));
    b.enter();

    for (int bank = 0; bank < banks; ++bank) {
        // Block numbers restart at 0 in each bank, so the bank is selected before its blocks,
        // while the image offset keeps counting across banks.
        b.clock(SelectFlashBank(static_cast<uint8_t>(bank)));
        for (int block = 0; block < blocks; ++block)
            WriteBlock(b, &image[static_cast<size_t>((bank * blocks + block) * 64)], static_cast<uint8_t>(block));
    }
    // Compares the simulated flash directly, so a write error stops the test here and isn't taken
    // for a read error.
    ASSERT_TRUE(b.target().flash() == image);

    std::vector<uint8_t> readBack;
    for (int bank = 0; bank < banks; ++bank) {
        b.clock(SelectFlashBank(static_cast<uint8_t>(bank)));
        for (int block = 0; block < blocks; ++block) {
            const auto data = ReadBlock(b, static_cast<uint8_t>(block));
            readBack.insert(readBack.end(), data.begin(), data.end());
        }
    }
    EXPECT_TRUE(readBack == image);
}

INSTANTIATE_TEST_SUITE_P(SimParts, SimWholePart, ::testing::Values("CY8C29466", "CY8C24794", "CY8C27443", "CY8C22113"));

} // namespace
} // namespace vendrix::sim::simtest
