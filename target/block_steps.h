// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Steps shared by the commands that walk the flash block by block.

#include "issp/issp_engine.h"
#include "target/vectors.h"

#include <cstdint>

namespace vendrix {

// The code the last block function (read, write, protect) left at SRAM F8:
// 00 done, 01 protected block, 02 reset, 03 fatal error.
inline uint8_t ReadReturnCode(IsspEngine& engine)
{
    engine.LoadVector(READ_RETURN_CODE);
    engine.SendVectors();
    return static_cast<uint8_t>(engine.ReadField(kFirstReadField, 8));
}

// The two bytes a two-byte read (READ_ID_WORD, READ_CHECKSUM) loaded at
// clock `read` got, the first as the high byte.
inline uint16_t ReadWord(const IsspEngine& engine, int read)
{
    return static_cast<uint16_t>(engine.ReadField(read + kFirstReadField, 8) * 256 +
                                 engine.ReadField(read + kSecondReadField, 8));
}

// A block read takes a few hundred microseconds, but the programming
// documents let any SROM function hold SDATA for up to 100 ms (some editions
// 200 ms): the wait after a read's window gives it 200 ms.
constexpr double kReadCompletionLimitUs = 200'000.0;

constexpr uint8_t kReturnOk = 0x00;
constexpr uint8_t kReturnProtected = 0x01;

inline void SelectBlock(IsspEngine& engine, int block)
{
    engine.LoadVector(SET_BLOCK);
    engine.PatchField(kSetBlockField, 8, static_cast<uint32_t>(block));
    engine.SendStream(22);
}

// Progress in percent, in 32-bit arithmetic as the bar expects; an empty total shows 0.
inline int ProgressPercent(int32_t done, int32_t total)
{
    if (total <= 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

inline bool IsProgressBlock(int blockInBank) { return (blockInBank & 7) == 0; }

} // namespace vendrix
