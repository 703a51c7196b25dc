// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Load and save of the whole image, without any dialog: the framing around
// the four format readers and writers. The file's extension chooses the
// format; the outcome tells a window what to do with its dialogs, view,
// caption and buttons.

#include "common/status_sink.h"
#include "image/image.h"
#include "image/whole_file.h"

#include <optional>
#include <string>

namespace vendrix {

// What the save dialog should offer after a load.
struct SaveProposal {
    std::string fileName; // without folder and extension
    int filterIndex = 0;  // 1..4; 0 leaves the dialog's filter as it is
};

enum class LoadStatus {
    Loaded,        // the reader ran to the end of the file
    NotOpened,     // "File not loaded"
    NoData,        // "No data in file"
    UnknownFormat, // the extension names none of the formats; nothing read
    Terminated,    // the reader stopped at an error: "Loading terminated."
};

struct LoadOutcome {
    LoadStatus status = LoadStatus::NotOpened;
    std::optional<SaveProposal> saveProposal; // set once the file opened with data
    std::string reason;                       // the system's reason, when the file could not be read

    bool fileOpened() const { return status != LoadStatus::NotOpened; }
    bool reachedEnd() const { return status == LoadStatus::Loaded; }
    // Whether the buffer view should be rebuilt from the image now.
    bool viewNeedsRebuild() const { return status == LoadStatus::Loaded; }
};

// Reads the file whole and runs the reader of its format; the status box
// ends with the load's summary lines. Only a load that reached the file's
// end replaces the image (and empties the listing box); any other leaves
// both as they were.
LoadOutcome LoadImageFile(const std::string& path, Image& image, StatusSink& status);

enum class SaveStatus {
    Saved,
    NotOpened,  // "File not open"
    NotWritten, // "File not saved": the old file is kept
    Refused,    // nothing attempted: unknown format, or too large for the format
};

struct SaveOutcome {
    SaveStatus status = SaveStatus::Refused;
    std::string fileName; // the name written, extension included
    std::string reason;   // the system's reason, when the file could not be opened or written

    // Whether the window takes fileName as its remembered file and caption:
    // only a file written whole, so that Reload never reads a file that
    // does not hold the image.
    bool nameTaken() const { return status == SaveStatus::Saved; }
    // Whether Reload now has a file to read.
    bool reloadEnabled() const { return status == SaveStatus::Saved; }
};

// The name a save writes: `path` with the filter's extension appended when
// its name has none.
std::string SaveFileName(const std::string& path, int filterIndex);

// Writes the image in the format of the file's extension (after appending
// the filter's extension to a name without one) and reports it.
SaveOutcome SaveImageFile(const std::string& path, int filterIndex, const Image& image, StatusSink& status,
                          const FileWriteCalls& calls = FileWriteCalls::System());

} // namespace vendrix
