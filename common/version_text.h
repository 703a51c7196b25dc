// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line both programs print for --version: the program's name and the
// build's project version, the same number the About box shows.

#include <string>
#include <string_view>

namespace vendrix {

// For example "vendrix-cli 1.20".
std::string VersionLine(std::string_view program);

} // namespace vendrix
