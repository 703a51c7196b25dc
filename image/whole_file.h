// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file writing for the image files: a file is replaced only once every
// byte is safely on disk, so a failed save never leaves the user without the
// file they had. (Reading goes piece by piece: file_pieces.h.)

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vendrix {

// The calls a replacement writes through after creating its temporary file;
// tests swap in ones that fail.
struct FileWriteCalls {
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd)> sync;
    std::function<int(int fd)> close;
    std::function<int(const char* from, const char* to)> rename;

    static FileWriteCalls System();
};

enum class ReplaceStatus {
    Replaced,   // the file now holds exactly the new bytes
    NotOpened,  // the file could not be opened (or created) for writing; nothing changed
    NotWritten, // writing, closing or renaming failed; the old file, if any, is unchanged
};

struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::NotOpened;
    std::string reason;      // when not replaced
    bool hadOldFile = false; // a file of that name existed before
};

// Writes `bytes` to a temporary file in the same folder and renames it over
// `path`. An existing file keeps its permissions; a symbolic link keeps
// pointing at the file it names, which is the one replaced.
ReplaceResult ReplaceWholeFile(const std::string& path, std::string_view bytes,
                               const FileWriteCalls& calls = FileWriteCalls::System());

} // namespace vendrix
