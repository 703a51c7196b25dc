// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/vcd_writer.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace vendrix {
namespace {

// Identifier codes are printable characters from '!' on: one each for up to 94 signals.
constexpr char kFirstIdentifier = '!';
constexpr size_t kMostSignals = '~' - '!' + 1;

} // namespace

VcdWriter::VcdWriter(std::ostream& out, const VcdHeader& header)
    : out_(out), written_(header.signals.size(), WireLevel::Unknown), pending_(written_)
{
    if (header.signals.size() > kMostSignals)
        throw std::invalid_argument("VcdWriter: more signals than one-character identifiers");
    writeHeader(header);
}

char VcdWriter::IdentifierOf(size_t signal) { return static_cast<char>(kFirstIdentifier + signal); }

void VcdWriter::writeHeader(const VcdHeader& header)
{
    if (!header.version.empty())
        out_ << "$version " << header.version << " $end\n";
    if (!header.comment.empty())
        out_ << "$comment\n" << header.comment << "\n$end\n";
    out_ << "$timescale " << header.tickNs << " ns $end\n";
    out_ << "$scope module issp $end\n";
    for (size_t i = 0; i < header.signals.size(); ++i)
        out_ << "$var wire 1 " << IdentifierOf(i) << ' ' << header.signals[i] << " $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t i = 0; i < written_.size(); ++i)
        out_ << static_cast<char>(written_[i]) << IdentifierOf(i) << '\n';
    out_ << "$end\n";
}

void VcdWriter::set(uint64_t tick, size_t signal, WireLevel level)
{
    if (tick > tick_) {
        writePending();
        tick_ = tick;
    }
    pending_.at(signal) = level;
}

void VcdWriter::end(uint64_t tick)
{
    writePending();
    tick_ = std::max(tick, tick_);
    if (tick_ > stampedTick_)
        out_ << '#' << tick_ << '\n';
    stampedTick_ = tick_;
    out_.flush();
}

void VcdWriter::writePending()
{
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i] == written_[i])
            continue;
        if (tick_ != stampedTick_) {
            out_ << '#' << tick_ << '\n';
            stampedTick_ = tick_;
        }
        out_ << static_cast<char>(pending_[i]) << IdentifierOf(i) << '\n';
        written_[i] = pending_[i];
    }
}

} // namespace vendrix
