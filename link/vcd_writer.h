// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Value Change Dump (IEEE 1364 VCD) of one-bit signals, as GTKWave,
// PulseView and sigrok-cli read it: a header naming the signals and the time
// unit, their values at time 0, then each moment at which something changed
// as a time stamp followed by the new values. Values set for one moment are
// gathered, so a signal set twice at the same tick shows its last value, and
// a value that did not change is not written.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix {

// A line as a dump shows it.
enum class WireLevel : char { Low = '0', High = '1', Released = 'z', Unknown = 'x' };

inline WireLevel LevelOf(bool high) { return high ? WireLevel::High : WireLevel::Low; }

struct VcdHeader {
    std::vector<std::string> signals; // names, in the order the dump lists them
    unsigned tickNs = 100;            // the time unit: 1, 10 or 100 ns
    std::string version;              // the program that wrote the dump
    std::string comment;              // what the signals mean (empty: none)
};

class VcdWriter {
public:
    // Writes the header; every signal starts Unknown at tick 0.
    VcdWriter(std::ostream& out, const VcdHeader& header);

    // `signal` indexes header.signals. A tick earlier than one already set is
    // taken as the latest one, so the dump's time never runs backwards.
    void set(uint64_t tick, size_t signal, WireLevel level);
    // Writes what is pending and a last time stamp at `tick` (at least the
    // latest), so that viewers show the last values for a while.
    void end(uint64_t tick);

    uint64_t latestTick() const { return tick_; }

private:
    void writeHeader(const VcdHeader& header);
    void writePending();
    static char IdentifierOf(size_t signal);

    std::ostream& out_;
    std::vector<WireLevel> written_; // as the dump shows them so far
    std::vector<WireLevel> pending_; // as set for tick_
    uint64_t tick_ = 0;              // the moment being gathered
    uint64_t stampedTick_ = 0;       // the last time stamp written
};

} // namespace vendrix
