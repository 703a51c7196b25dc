// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a failed command may leave in a part's flash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vendrix::testing {

// A fault in a program's erase step may reset the part in the middle of
// EraseAll: each 64-byte block is then as it was, or erased.
inline bool EachBlockAsBeforeOrErased(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& before)
{
    if (flash.size() != before.size())
        return false;
    for (size_t b = 0; b + 64 <= flash.size(); b += 64) {
        const auto block = flash.begin() + static_cast<std::ptrdiff_t>(b);
        const bool asBefore = std::equal(block, block + 64, before.begin() + static_cast<std::ptrdiff_t>(b));
        if (!asBefore && !std::all_of(block, block + 64, [](uint8_t v) { return v == 0; }))
            return false;
    }
    return true;
}

} // namespace vendrix::testing
