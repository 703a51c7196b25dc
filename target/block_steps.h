#pragma once
// Steps shared by the commands that walk the flash block by block.

#include "link/issp_engine.h"
#include "target/vectors.h"

#include <cstdint>

namespace vendrix {

inline void SelectBlock(IsspEngine& engine, int block)
{
    engine.LoadVector(SET_BLOCK, 22);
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
