// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window caption's file suffix: after a load or a save the caption is the
// base caption, " - " and the file's name without its folder.

#include <string>

namespace vendrix {

// The caption cut after the end of the first "CH341A" (unchanged if absent).
std::string CaptionWithoutFile(const std::string& caption);

// The caption naming `path`, replacing any earlier suffix.
std::string CaptionWithFile(const std::string& caption, const std::string& path);

} // namespace vendrix
