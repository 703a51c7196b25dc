// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/safe_wire.h"

#include <algorithm>

namespace vendrix {
namespace {

// Where the call that starts at `first` ends: at most kMaxBitStreamClocks on,
// and before a kept run it would otherwise cut.
size_t CallEnd(size_t first, size_t total, std::span<const ClockRun> runs)
{
    size_t end = std::min(total, first + kMaxBitStreamClocks);
    for (const ClockRun& run : runs) {
        const size_t runEnd = run.first + run.count;
        if (run.first > first && run.first < end && runEnd > end)
            end = run.first;
    }
    return end;
}

} // namespace

bool SafeWire::send(Ch341Bridge& bridge, WireStream& stream)
{
    const size_t lead = static_cast<size_t>(std::max(stream.leadZeros, 0));
    std::vector<uint8_t> clocks(lead + stream.clocks.size(), 0x00);
    std::copy(stream.clocks.begin(), stream.clocks.end(), clocks.begin() + static_cast<long>(lead));
    // The part drives answers and busy windows unopposed: D5 lets go there.
    for (size_t i = 0; i < stream.roles.size() && i < stream.clocks.size(); ++i) {
        if (stream.roles[i] != ClockRole::Host)
            clocks[lead + i] |= kStreamReleaseSdata;
    }
    std::vector<ClockRun> runs;
    for (const ClockRun& run : stream.keep)
        runs.push_back({static_cast<ULONG>(run.first + lead), run.count});

    bool ok = true;
    for (size_t first = 0; first < clocks.size() && ok;) {
        const size_t end = CallEnd(first, clocks.size(), runs);
        std::vector<ClockRun> inCall;
        for (const ClockRun& run : runs) {
            if (run.first >= first && run.first + run.count <= end)
                inCall.push_back({static_cast<ULONG>(run.first - first), run.count});
        }
        // Nothing follows a failed call: the part may or may not have seen it.
        ok = bridge.CH341BitStreamSPIKeeping(static_cast<ULONG>(end - first), clocks.data() + first, inCall);
        first = end;
    }
    for (size_t i = 0; i < stream.clocks.size(); ++i) {
        uint8_t& clock = stream.clocks[i];
        clock = static_cast<uint8_t>((clock & 0x7F) | (clocks[lead + i] & 0x80));
    }
    return ok;
}

} // namespace vendrix
