// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --vcd FILE: the run's ISSP wire as a Value Change Dump, for GTKWave,
// PulseView and the ISSP decoder for sigrok.

#include "cli/session.h"

#include <CLI/CLI.hpp>

#include <iosfwd>

namespace vendrix::cli {

void AddWireDumpOption(CLI::App& app, GlobalOptions& options);
// After parsing: a dump follows one bridge. Prints why not and returns false
// for a usage error.
bool CheckWireDumpOption(const GlobalOptions& options, bool severalBridges, std::ostream& err);

} // namespace vendrix::cli
