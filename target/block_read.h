// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Flash block reads at the pace of the wire, as SPI stream bytes. Nothing
// follows a block's read call before its end was seen: each transfer carries
// the fetch of the block before (return code and 64 SRAM bytes) and the next
// block's selection and read call with a window long enough for a typical
// read; a read still busy at the window's end is waited for with pin reads
// before the next transfer goes out.
#include "issp/issp_engine.h"
#include "issp/packed_transfer.h"

#include <cstdint>
#include <vector>

namespace vendrix {

// Zero clocks behind VERIFY_SETUP: at the SPI stream's rate (about 0.7 us a
// clock) some 330 us, time for a block read of a few hundred microseconds and
// the zero clocks after it. A longer read is waited for with pin reads.
constexpr int kReadWindowClocks = 480;

// SET_BLOCK and VERIFY_SETUP in one transfer, with kReadWindowClocks zero
// clocks: the samples are then in the engine as after a polled vector.
void StartBlockRead(IsspEngine& engine, int block);

struct FetchedBlock {
    uint8_t returnCode = 0xFF;
    SramBlock data{};
};

// READ_RETURN_CODE and the 64 SRAM reads in one transfer, each read vector
// followed by the zero clocks of the part's margin. The data counts only
// when the return code is 00.
FetchedBlock FetchReadBlock(IsspEngine& engine);

// Blocks read in one call of ReadBlocks: a stop request is looked at
// between such calls.
constexpr int kBlocksPerReadTransfer = 16;

// What the reads of a run of blocks said about each block, in order.
struct BatchedRead {
    bool tookLine = false; // the part took the line for the read: else refused, taken as protected
    // The part let go of the line, in the window or within `waitLimitUs` of
    // pin reads after it; only then was the block fetched.
    bool ended = false;
    FetchedBlock fetched;
};

// Reads `count` blocks from `firstBlock` on. The list ends early at a block
// whose read was refused or did not end (that block is its last entry), or
// when a transfer failed (engine.TransferFailed()).
std::vector<BatchedRead> ReadBlocks(IsspEngine& engine, int firstBlock, int count, double waitLimitUs);

} // namespace vendrix
