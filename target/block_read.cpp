// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/block_read.h"

#include "target/vectors.h"

namespace vendrix {
namespace {

constexpr int kReadVectorClocks = 24; // 22 bits and the two zero clocks after a read
constexpr int kSramAddressField = 5;  // low six address bits of READ_BYTE
constexpr int kSramAddressWidth = 6;

void AppendReadBytes(IsspEngine& engine)
{
    for (int j = 0; j < static_cast<int>(SramBlock{}.size()); ++j) {
        const int at = engine.AppendVector(READ_BYTE, kReadVectorClocks);
        engine.PatchField(at + kSramAddressField, kSramAddressWidth, static_cast<uint32_t>(j));
    }
}

void LoadFetch(IsspEngine& engine)
{
    engine.LoadVector(READ_RETURN_CODE, kReadVectorClocks);
    AppendReadBytes(engine);
}

// The return code and the bytes, from the samples of a fetch loaded at `at`.
FetchedBlock FetchedSamples(const IsspEngine& engine, int at = 0)
{
    FetchedBlock fetched;
    fetched.returnCode = static_cast<uint8_t>(engine.ReadField(at + kFirstReadField, 8));
    for (int j = 0; j < static_cast<int>(fetched.data.size()); ++j)
        fetched.data[j] = static_cast<uint8_t>(engine.ReadField(at + kReadVectorClocks * (1 + j) + kFirstReadField, 8));
    return fetched;
}

// Window samples at the end that show the line low: the part's zero clocks
// after a busy period, if it let go within the window.
int TrailingLowSamples(const IsspEngine& engine, int windowStart, int windowLength)
{
    int low = 0;
    while (low < windowLength && engine.SampleBit(windowStart + windowLength - 1 - low) == 0)
        ++low;
    return low;
}

} // namespace

std::vector<BatchedRead> ReadBlocks(IsspEngine& engine, int firstBlock, int count)
{
    struct Layout {
        int window = 0;
        int fetch = 0;
    };
    std::vector<Layout> layout;
    engine.StartStream();
    for (int i = 0; i < count; ++i) {
        engine.MarkBreak();
        const int at = engine.AppendVector(SET_BLOCK);
        engine.PatchField(at + kSetBlockField, 8, static_cast<uint32_t>(firstBlock + i));
        engine.AppendVector(VERIFY_SETUP);
        Layout l;
        l.window = engine.AppendZeros(kReadWindowClocks);
        engine.KeepAnswer(l.window - 1);
        l.fetch = engine.AppendVector(READ_RETURN_CODE, kReadVectorClocks);
        AppendReadBytes(engine);
        layout.push_back(l);
    }
    engine.SendVectors();

    std::vector<BatchedRead> reads;
    for (const Layout& l : layout) {
        BatchedRead read;
        read.tookLine = engine.SampleBit(l.window + engine.AnswerClock()) == 1;
        read.endedInWindow = TrailingLowSamples(engine, l.window, kReadWindowClocks) > IsspEngine::kZeroClocksAfterBusy;
        read.fetched = FetchedSamples(engine, l.fetch);
        reads.push_back(read);
    }
    return reads;
}

void StartBlockRead(IsspEngine& engine, int block)
{
    engine.LoadVector(SET_BLOCK);
    engine.PatchField(kSetBlockField, 8, static_cast<uint32_t>(block));
    engine.AppendVector(VERIFY_SETUP);
    engine.SendPolledVectors(kReadWindowClocks);
}

FetchedBlock FetchReadBlock(IsspEngine& engine)
{
    LoadFetch(engine);
    engine.SendVectors();
    return FetchedSamples(engine);
}

} // namespace vendrix
