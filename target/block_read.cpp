// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/block_read.h"

#include "target/vectors.h"

namespace vendrix {
namespace {

constexpr int kReadVectorClocks = 22 + kZeroClocksAfterRead; // a read and the part's margin after it
constexpr int kSramAddressField = 5;                         // low six address bits of READ_BYTE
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

// SET_BLOCK and VERIFY_SETUP behind what is loaded, on a break.
void AppendBlockReadCall(IsspEngine& engine, int block)
{
    engine.MarkBreak();
    const int at = engine.AppendVector(SET_BLOCK);
    engine.PatchField(at + kSetBlockField, 8, static_cast<uint32_t>(block));
    engine.AppendVector(VERIFY_SETUP);
}

// Whether the read call just sent ended: seen low at the window's end, or
// by pin reads within the limit.
bool ReadCallEnded(IsspEngine& engine, double waitLimitUs)
{
    if (engine.SampleBit(engine.StreamLength + engine.PollLength - 1) == 0)
        return true;
    if (!engine.WaitSdataLow(waitLimitUs))
        return false;
    engine.BusyEndedByPinReads();
    return true;
}

} // namespace

std::vector<BatchedRead> ReadBlocks(IsspEngine& engine, int firstBlock, int count, double waitLimitUs)
{
    std::vector<BatchedRead> reads;
    bool fetchDue = false;
    for (int i = 0; i <= count; ++i) {
        engine.StartStream();
        const int fetch = fetchDue ? engine.AppendVector(READ_RETURN_CODE, kReadVectorClocks) : -1;
        if (fetchDue)
            AppendReadBytes(engine);
        const bool callDue = i < count;
        if (callDue) {
            AppendBlockReadCall(engine, firstBlock + i);
            engine.SendPolledVectors(kReadWindowClocks);
        } else {
            engine.SendVectors();
        }
        if (engine.TransferFailed())
            return reads;
        if (fetchDue)
            reads.back().fetched = FetchedSamples(engine, fetch);
        if (!callDue)
            break;
        BatchedRead read;
        read.tookLine = engine.TookLine();
        read.ended = read.tookLine && ReadCallEnded(engine, waitLimitUs);
        reads.push_back(read);
        if (!read.ended || engine.TransferFailed())
            break;
        fetchDue = true;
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
