// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/version_text.h"

#include "common/version.h"

namespace vendrix {

// Copies the view into an owned string, then appends a space and kVersion.
std::string VersionLine(std::string_view program)
{
    std::string line(program);
    line += ' ';
    line += kVersion;
    return line;
}

} // namespace vendrix
