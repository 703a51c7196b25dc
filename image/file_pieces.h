// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading an image file without ever holding it whole: it is opened without
// blocking, refused unless it is a regular file, and handed to a reader in
// pieces, so memory stays bounded whatever the file's size.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vendrix {

class InputFile {
public:
    // Opens an existing regular file read-only and takes its length. A
    // directory, FIFO, device or socket is refused at once, never opened in a
    // way that could wait for a writer.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool opened() const { return fd_ >= 0; }
    int64_t length() const { return length_; }          // taken once, at opening
    const std::string& error() const { return error_; } // why not opened, or why a read failed

    // Hands the file's bytes from where reading stands, up to `limit` bytes
    // and never past the length taken at opening, to `take` in pieces; stops
    // early when `take` returns false. False after a read error.
    bool readPieces(int64_t limit, const std::function<bool(std::string_view)>& take);

    // The byte at `offset` without moving the reading position; false when
    // the file no longer reaches that far or reading failed.
    bool readByteAt(int64_t offset, uint8_t& byte);

private:
    int fd_ = -1;
    int64_t length_ = 0;
    int64_t position_ = 0;
    std::string error_;
};

// The system's reason why a file of this kind is no image file, "" for a
// regular file.
std::string NotRegularFileReason(unsigned mode);

} // namespace vendrix
