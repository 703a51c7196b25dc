// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moves the target's whole 64-byte SRAM buffer as the packed tables' 192
// bytes, through the engine's stream buffer.

#include "issp/issp_engine.h"

#include <array>
#include <cstdint>

namespace vendrix {

using SramBlock = std::array<uint8_t, 64>;

// Appends the loads of SRAM 80h..BFh with the 64 bytes, byte j to 80h + j
// (the packed table's WRITE_BYTE vectors), to the engine's loaded vectors,
// one clock a bit, to go with them in one transfer.
void AppendSramBlockWrite(IsspEngine& engine, const SramBlock& data);
// Returns SRAM 80h..BFh, byte j from 80h + j.
SramBlock ReadSramBlock(IsspEngine& engine);

} // namespace vendrix
