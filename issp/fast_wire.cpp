// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/fast_wire.h"

#include <algorithm>

namespace vendrix {

// Packs the stream's clocks into bytes for the bridge, transfers them and puts the samples back
// into bit 7 of each clock. The stream is split at its breaks, and each part gets zero clocks in
// front so that it ends on a byte boundary. wireClock holds where each clock went; packing and
// unpacking both go through it.
bool FastWire::send(Ch341Bridge& bridge, WireStream& stream)
{
    const int clockCount = static_cast<int>(stream.clocks.size());
    std::vector<int> starts{0};
    for (int b : stream.breaks) {
        if (b > starts.back() && b < clockCount)
            starts.push_back(b);
    }
    starts.push_back(clockCount);

    // Where each clock goes on the wire, and the byte offsets of the breaks.
    std::vector<int> wireClock(static_cast<size_t>(clockCount));
    std::vector<ULONG> byteBreaks;
    int wire = 0;
    for (size_t s = 0; s + 1 < starts.size(); ++s) {
        const int length = starts[s + 1] - starts[s];
        const int owed = s == 0 ? stream.leadZeros : 0;
        if (s > 0)
            byteBreaks.push_back(static_cast<ULONG>(wire / 8));
        // With 3 lead zeros and 22 clocks, 25 bits need 7 more: ten zeros go out first and the
        // clocks take wire bits 10 to 31.
        wire += owed + (8 - (owed + length) % 8) % 8;
        for (int i = starts[s]; i < starts[s + 1]; ++i)
            wireClock[static_cast<size_t>(i)] = wire++;
    }

    std::vector<uint8_t> bytes(static_cast<size_t>(wire / 8), 0x00);
    for (int i = 0; i < clockCount; ++i) {
        const int at = wireClock[static_cast<size_t>(i)];
        // Most significant bit first: wire bit 10 is 0x20 in byte 1.
        if (stream.clocks[static_cast<size_t>(i)] & 0x20)
            bytes[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(0x80u >> (at % 8));
    }
    std::vector<ClockRun> keep;
    for (ClockRun run : stream.keep) {
        if (run.first >= static_cast<ULONG>(clockCount) || run.count == 0)
            continue;
        run.count = std::min<ULONG>(run.count, static_cast<ULONG>(clockCount) - run.first);
        // The count is taken from both ends on the wire, since a run that crosses a break also
        // takes in the padding there.
        const int first = wireClock[run.first];
        keep.push_back(
            {static_cast<ULONG>(first), static_cast<ULONG>(wireClock[run.first + run.count - 1] - first + 1)});
    }

    const auto length = static_cast<ULONG>(bytes.size());
    const bool ok = keep.empty() ? bridge.CH341StreamSPI4(0, length, bytes.data())
                                 : bridge.CH341StreamSPI4Keeping(length, bytes.data(), keep, byteBreaks);
    for (int i = 0; i < clockCount; ++i) {
        const int at = wireClock[static_cast<size_t>(i)];
        const bool high = (bytes[static_cast<size_t>(at / 8)] >> (7 - at % 8)) & 1u;
        uint8_t& clock = stream.clocks[static_cast<size_t>(i)];
        // Bit 7 is rewritten even when the call returned false; the other bits stay.
        clock = static_cast<uint8_t>((clock & 0x7F) | (high ? 0x80 : 0x00));
    }
    return ok;
}

} // namespace vendrix
