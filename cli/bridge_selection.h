// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which bridges a run drives: `--device N` (one), `--device all` or
// `--device 0,2,3` (several at once), and the simulated bridges of
// `--simulate PART,PART,...`, one per part in bus order.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vendrix::cli {

struct BridgeSelection {
    bool all = false;
    std::vector<size_t> indices; // as given, without repeats; empty when all
    // "all" or a list: several bridges, each line prefixed, a summary at the end.
    bool several = false;
};

// Parses the value of --device. nullopt, with a message, for anything else.
std::optional<BridgeSelection> ParseBridgeSelection(const std::string& text, std::string& error);

// Splits "A,B,C" at the commas; empty items are kept, so the caller can refuse them.
std::vector<std::string> SplitList(const std::string& text);

// The indices the selection picks among `count` bridges; an index beyond
// them gives a message in `error`.
std::vector<size_t> PickBridges(const BridgeSelection& selection, size_t count, std::string& error);

} // namespace vendrix::cli
