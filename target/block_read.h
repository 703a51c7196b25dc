// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A flash block read at the pace of the wire: two transfers of SPI stream
// bytes, the first selecting the block and starting its read with the window
// that watches it, the second fetching the read's return code with the 64
// SRAM bytes. Each is judged before the next goes out.

#include "link/issp_engine.h"
#include "link/packed_transfer.h"

#include <cstdint>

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
// The same, with the next block's StartBlockRead behind it in the one
// transfer: a read changes nothing in the part, so it may go before this
// block's return code is judged; its window is then judged as after
// StartBlockRead, and its data kept only if this block's is.
FetchedBlock FetchReadBlockAndStartNext(IsspEngine& engine, int nextBlock);

} // namespace vendrix
