// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names of a run on several bridges: "{bridge}" and "{serial}" in the
// name of a load or save stand for the bridge's number and its part's serial
// number, so that each bridge keeps its own file.

#include "cli/command_registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vendrix::cli {

inline constexpr const char* kBridgePlaceholder = "{bridge}";
inline constexpr const char* kSerialPlaceholder = "{serial}";

// Whether the command's argument is a file name.
bool TakesFileName(const ParsedCommand& command);

// The name with its placeholders filled in. Empty, with the reason, when it
// names {serial} and the bridge has no serial number yet.
std::string BridgeFileName(const std::string& name, size_t bridge, std::optional<uint64_t> serial, std::string& error);

// Why the chain's file names do not work on these bridges: a save that
// every bridge would write to the same file, a {serial} without serial
// numbers or before the program that takes the number. Empty when they do.
std::string ChainFileNameProblem(const std::vector<ParsedCommand>& chain, bool severalBridges, bool serials);

} // namespace vendrix::cli
