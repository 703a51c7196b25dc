// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Flash block reads at the pace of the wire, as SPI stream bytes. Reads of
// several blocks go in one transfer: each block is selected, its read started
// and watched by a window long enough for the longest read, then its return
// code and 64 SRAM bytes fetched. A read changes nothing in the part, so the
// verdicts are judged when the transfer is back, block by block; nothing
// from a block after one that failed is kept. A read that outlasts its window
// is caught (its fetch then went to a busy part) and read again one call at
// a time: two transfers, each judged before the next goes out.

#include "issp/issp_engine.h"
#include "issp/packed_transfer.h"

#include <cstdint>
#include <vector>

namespace vendrix {

// Zero clocks behind VERIFY_SETUP: at the SPI stream's rate (about 0.7 us a
// clock) some 330 us, time for a block read of a few hundred microseconds and
// the 40 zero clocks after it. A longer read shows as a high last sample.
constexpr int kReadWindowClocks = 480;

// SET_BLOCK and VERIFY_SETUP in one transfer, with kReadWindowClocks zero
// clocks: the samples are then in the engine as after a polled vector.
void StartBlockRead(IsspEngine& engine, int block);

struct FetchedBlock {
    uint8_t returnCode = 0xFF;
    SramBlock data{};
};

// READ_RETURN_CODE and the 64 SRAM reads in one transfer, each read vector
// followed by two zero clocks as in the packed read table. The data counts
// only when the return code is 00.
FetchedBlock FetchReadBlock(IsspEngine& engine);

// Blocks read in one transfer: about 26 ms on the wire, so a stop request
// still ends a read within a few blocks.
constexpr int kBlocksPerReadTransfer = 16;

// What one transfer of block reads said about each block, in order.
struct BatchedRead {
    bool tookLine = false; // the part took the line for the read: else refused, taken as protected
    // The part let go of the line at least 41 clocks before the fetch: else
    // the read outlasted the window and the fetch is no answer.
    bool endedInWindow = false;
    FetchedBlock fetched;
};

// Reads `count` blocks from `firstBlock` on, in one transfer.
std::vector<BatchedRead> ReadBlocks(IsspEngine& engine, int firstBlock, int count);

} // namespace vendrix
