// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options for a part that will not answer: --retries N repeats target
// entry, and --wiring-fault NAME gives the simulated board a wiring fault
// (to see what the doctor and the commands say about it).

#include "cli/session.h"

#include <CLI/CLI.hpp>

#include <iosfwd>

namespace vendrix::cli {

void AddTroubleshootingOptions(CLI::App& app, GlobalOptions& options);
// After parsing: prints why not and returns false for a usage error.
bool CheckTroubleshootingOptions(const GlobalOptions& options, std::ostream& err);

} // namespace vendrix::cli
