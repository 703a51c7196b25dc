// SPDX-License-Identifier: GPL-3.0-or-later
// Program leaves a block of all 00 to the erase before it (erased flash reads
// 00) unless told to write every block: the flash ends up the same, with
// fewer block writes.

#include "target_commands_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vendrix {
namespace {

constexpr uint8_t kWriteBlock = 0x02;

// A run of blocks of one kind: 'D' data (no block of it all 00), '0' blank,
// 'F' or 'L' blank but for its first or its last byte.
struct Run {
    int blocks;
    char kind;
};

std::unique_ptr<Image> LayoutImage(const std::vector<Run>& layout, int32_t shortOfLastBlock)
{
    auto image = std::make_unique<Image>();
    int32_t at = 0;
    for (const Run& run : layout) {
        for (int n = 0; n < run.blocks; ++n, at += 64) {
            uint8_t* block = image->CodeBuffer.data() + at;
            if (run.kind == 'D')
                for (int i = 0; i < 64; ++i)
                    block[i] = static_cast<uint8_t>((at + i) * 13 + 1); // 00 once in 256 bytes
            else if (run.kind == 'F')
                block[0] = 0x5A;
            else if (run.kind == 'L')
                block[63] = 0xA5;
        }
    }
    image->CodeCount = at - shortOfLastBlock;
    return image;
}

// The blocks, counted across banks, that a program should write.
std::vector<int> BlocksToWrite(const std::vector<Run>& layout, bool writeBlankBlocks)
{
    std::vector<int> blocks;
    int block = 0;
    for (const Run& run : layout)
        for (int n = 0; n < run.blocks; ++n, ++block)
            if (run.kind != '0' || writeBlankBlocks)
                blocks.push_back(block);
    return blocks;
}

struct BlankCase {
    const char* name;
    const char* part;
    std::vector<Run> layout;
    int32_t shortOfLastBlock; // the image ends this many bytes before its last block does
    bool writeBlankBlocks;
};

// About 8 KB of data in 16 KB on a 32 KB part of four banks: a blank block
// among the data, blocks whose one nonzero byte is their first or their
// last, a gap of 128 blank blocks across the edge of banks 0 and 1, and a
// blank last block the image ends 37 bytes into, alone in bank 2.
const std::vector<Run> kSparse = {{10, 'D'}, {1, '0'}, {1, 'L'}, {1, 'F'}, {51, 'D'}, {128, '0'}, {64, 'D'}, {1, '0'}};

class BlankBlocks : public TargetCommands, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankBlocks, FlashHoldsTheImageWithOnlyTheBlocksThatNeedIt)
{
    const BlankCase& c = GetParam();
    use(c.part);
    std::fill(flash().begin(), flash().end(), uint8_t{0x77}); // the erase must clear what is not written
    programmer().settings.writeBlankBlocks = c.writeBlankBlocks;
    auto image = LayoutImage(c.layout, c.shortOfLastBlock);

    ASSERT_EQ(program(*image), TargetResult::Done) << status().statusText();
    std::vector<int> written;
    for (const auto& call : part().sromCalls())
        if (call.function == kWriteBlock && call.ran)
            written.push_back(call.bank * part().blocksPerBank() + call.blockOrTable);
    EXPECT_EQ(written, BlocksToWrite(c.layout, c.writeBlankBlocks));
    const int32_t imageBlocks = (image->CodeCount + 63) / 64;
    EXPECT_EQ(programmer().BytesWritten, imageBlocks * 64) << "blocks left to the erase count as written";
    EXPECT_THAT(status().statusLines(), ::testing::ElementsAre(::testing::StartsWith(std::to_string(image->CodeCount) +
                                                                                     " bytes written    (")));
    std::vector<uint8_t> expected(flash().size(), 0x00);
    std::copy(image->CodeBuffer.begin(), image->CodeBuffer.begin() + image->CodeCount, expected.begin());
    for (size_t i = 0; i < flash().size(); ++i)
        ASSERT_EQ(flash()[i], expected[i]) << "address " << i;
}

INSTANTIATE_TEST_SUITE_P(Images, BlankBlocks,
                         ::testing::Values(BlankCase{"SparseSkipsBlankBlocks", "CY8C29466", kSparse, 27, false},
                                           BlankCase{"SparseWritesEveryBlock", "CY8C29466", kSparse, 27, true},
                                           // One bank, nothing but 00: erased, checked, nothing written.
                                           BlankCase{"AllBlankWritesNothing", "CY8C27443", {{128, '0'}}, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop asked for during a run of blank blocks ends the program at the next
// block, as it does between blocks written.
TEST_F(TargetCommands, StopFallsOnTheBlockAfterTheLastWrittenInABlankRun)
{
    use("CY8C27443");
    auto image = LayoutImage({{2, 'D'}, {4, '0'}, {2, 'D'}}, 0);
    stopAfterBlocks(2);
    EXPECT_EQ(program(*image), TargetResult::Stopped);
    EXPECT_EQ(status().statusLines(), (std::vector<std::string>{"Process terminated.", "128 bytes written."}));
    EXPECT_EQ(sromCalls(kWriteBlock), 2);
}

} // namespace
} // namespace vendrix
