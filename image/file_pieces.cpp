// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/file_pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vendrix {

namespace {

// Opens an image file only if it is a regular one, then hands its bytes to a callback in pieces of
// at most this size. The descriptor is stored only after all checks pass, so it tells both whether
// opening worked and whether the destructor has something to close. Callers check opened() before
// reading.
constexpr size_t kPieceSize = 64 * 1024;

std::string ErrorText(int error) { return std::strerror(error); }

} // namespace

std::string NotRegularFileReason(unsigned mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return ErrorText(EISDIR);
    if (S_ISFIFO(mode))
        return "Is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "Is a socket, not a regular file";
    return "Not a regular file";
}

InputFile::InputFile(const std::string& path)
{
    // Looking first means a FIFO or a device is never opened at all.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error_ = ErrorText(errno);
        return;
    }
    error_ = NotRegularFileReason(info.st_mode);
    if (!error_.empty())
        return;
    // Non-blocking all the same, in case the name was swapped meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = ErrorText(errno);
        return;
    }
    // Checks the descriptor itself, since the path may name another file by now; the length comes
    // from this second look too.
    if (::fstat(fd, &info) != 0) {
        // errno is saved before close(), which could overwrite it.
        error_ = ErrorText(errno);
        ::close(fd);
        return;
    }
    error_ = NotRegularFileReason(info.st_mode);
    if (!error_.empty()) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    length_ = info.st_size;
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InputFile::readPieces(int64_t limit, const std::function<bool(std::string_view)>& take)
{
    std::vector<char> piece(kPieceSize);
    const int64_t end = std::min(length_, position_ + std::max<int64_t>(limit, 0));
    while (position_ < end) {
        // With 100000 bytes left, the first request is for 65536 and the next for 34464.
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(end - position_, kPieceSize));
        const ssize_t got = ::read(fd_, piece.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error_ = ErrorText(errno);
            return false;
        }
        if (got == 0)
            break; // the file shrank after its length was taken
        // Moves by what was read, as read() may return less than asked. This happens before the
        // callback, so a piece it stops on still counts as consumed.
        position_ += got;
        if (!take(std::string_view(piece.data(), static_cast<size_t>(got))))
            break;
    }
    // Stopping by the callback or at an early end of file is no error.
    return true;
}

bool InputFile::readByteAt(int64_t offset, uint8_t& byte)
{
    for (;;) {
        const ssize_t got = ::pread(fd_, &byte, 1, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error_ = ErrorText(errno);
        // At the end of the file got is 0: the result is false, but error_ keeps its earlier text.
        return got == 1;
    }
}

} // namespace vendrix
