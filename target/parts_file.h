// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parts files: parts a user adds or changes without a rebuild, one a line.
//
//   # name      silicon ID  flash     banks    vectors of
//   CY8C21999   id=0x7E     flash=8K  banks=1  vectors=CY8C21434
//
// `vectors=PART` takes the checksum set-up and the write clocks of a built-in
// part of the same family; `checksum=32|64|128|256`, `program-clock=15|54`
// and `secure-clock=15|54` set them one by one (and override `vectors`).
// `banks` defaults to 1. A part of a known name replaces it. Text after '#'
// is a comment. A line that is not right is refused with its line number;
// the other lines still count.

#include "target/device_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace vendrix {

struct PartsFileContent {
    std::vector<PartDefinition> parts;
    std::vector<std::string> refusals; // "FILE:LINE: reason; line ignored"
};

// The parts of one file; `known` is the table the file's parts will be laid
// over (a silicon ID another part answers with is refused).
PartsFileContent ParsePartsFile(std::string_view text, const std::string& fileName, std::span<const DeviceInfo> known);

// The files read at start, in order (a later one wins): the one shipped
// with the program, then the user's ($XDG_CONFIG_HOME/vendrix/parts, or
// ~/.config/vendrix/parts).
std::vector<std::string> PartsFilePaths();

// Reads the files that exist and installs their parts; returns the refused
// lines and the files that exist but cannot be read.
std::vector<std::string> LoadPartsFiles(const std::vector<std::string>& paths);

} // namespace vendrix
