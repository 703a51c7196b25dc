// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/block_read.h"

#include "target/vectors.h"

namespace vendrix {
namespace {

constexpr int kReadVectorClocks = 24; // 22 bits and the two zero clocks after a read
constexpr int kSramAddressField = 5;  // low six address bits of READ_BYTE
constexpr int kSramAddressWidth = 6;

void AppendBlockRead(IsspEngine& engine, int block)
{
    const int at = engine.StreamLength;
    engine.AppendVector(SET_BLOCK, 22);
    engine.PatchField(at + kSetBlockField, 8, static_cast<uint32_t>(block));
    engine.AppendVector(VERIFY_SETUP, 264);
}

void LoadFetch(IsspEngine& engine)
{
    engine.LoadVector(READ_RETURN_CODE, kReadVectorClocks);
    for (int j = 0; j < static_cast<int>(SramBlock{}.size()); ++j) {
        const int at = engine.StreamLength;
        engine.AppendVector(READ_BYTE, kReadVectorClocks);
        engine.PatchField(at + kSramAddressField, kSramAddressWidth, static_cast<uint32_t>(j));
    }
}

// The return code and the bytes, from the samples of a loaded fetch.
FetchedBlock FetchedSamples(const IsspEngine& engine)
{
    FetchedBlock fetched;
    fetched.returnCode = static_cast<uint8_t>(engine.ReadField(kFirstReadField, 8));
    for (int j = 0; j < static_cast<int>(fetched.data.size()); ++j)
        fetched.data[j] = static_cast<uint8_t>(engine.ReadField(kReadVectorClocks * (1 + j) + kFirstReadField, 8));
    return fetched;
}

} // namespace

void StartBlockRead(IsspEngine& engine, int block)
{
    engine.LoadVector(SET_BLOCK, 22);
    engine.PatchField(kSetBlockField, 8, static_cast<uint32_t>(block));
    engine.AppendVector(VERIFY_SETUP, 264);
    engine.SendPolledVectorsAsBytes(kReadWindowClocks);
}

FetchedBlock FetchReadBlock(IsspEngine& engine)
{
    LoadFetch(engine);
    engine.SendVectorsAsBytes();
    return FetchedSamples(engine);
}

FetchedBlock FetchReadBlockAndStartNext(IsspEngine& engine, int nextBlock)
{
    LoadFetch(engine);
    AppendBlockRead(engine, nextBlock);
    engine.SendPolledVectorsAsBytes(kReadWindowClocks);
    return FetchedSamples(engine);
}

} // namespace vendrix
