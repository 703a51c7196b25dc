// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/whole_file.h"

#include "image/file_pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vendrix {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The path a replacement works on: the file a symbolic link names, so the
// link itself survives the rename.
std::string ReplacementTarget(const std::string& path)
{
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An existing target must be a regular file we may write: otherwise saving
// over it is refused just as opening it for writing would be.
bool CheckExistingTarget(const std::string& target, const struct stat& info, ReplaceResult& result)
{
    if (!S_ISREG(info.st_mode)) {
        result.reason = NotRegularFileReason(info.st_mode);
        return false;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.reason = ErrorText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Creates a fresh temporary file beside `target`; -1 with errno on failure.
// Its name is short whatever the target's, so that a target name near the
// system's length limit can still be saved.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath)
{
    static std::atomic<unsigned> counter{0};
    const std::string stem = FolderOf(target) + "/.vendrix-saving-" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + "-" + std::to_string(counter++);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The new file takes over the old one's permissions and, where allowed, owner.
void CopyOwnershipAndMode(int fd, const struct stat& old)
{
    ::fchmod(fd, old.st_mode & 07777);
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not the owner: the file becomes ours, as any new file would.
    }
}

bool WriteAll(const FileWriteCalls& calls, int fd, std::string_view bytes, int& error)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Writes, syncs and closes the temporary file, then moves it over the target.
// Returns 0 or the error of the step that failed; the descriptor is closed
// either way.
int FinishReplacement(const FileWriteCalls& calls, int fd, std::string_view bytes, const std::string& tempPath,
                      const std::string& target)
{
    int error = 0;
    if (!WriteAll(calls, fd, bytes, error)) {
        calls.close(fd);
        return error;
    }
    if (calls.sync(fd) != 0) {
        error = errno;
        calls.close(fd);
        return error;
    }
    if (calls.close(fd) != 0)
        return errno;
    if (calls.rename(tempPath.c_str(), target.c_str()) != 0)
        return errno;
    return 0;
}

} // namespace

FileWriteCalls FileWriteCalls::System() { return {::write, ::fsync, ::close, ::rename}; }

ReplaceResult ReplaceWholeFile(const std::string& path, std::string_view bytes, const FileWriteCalls& calls)
{
    ReplaceResult result;
    const std::string target = ReplacementTarget(path);
    struct stat old {};
    result.hadOldFile = ::stat(target.c_str(), &old) == 0;
    if (!result.hadOldFile && errno != ENOENT) {
        // A name too long, a folder that is a file, no search permission: no
        // file of that name can be opened, whatever is written first.
        result.reason = ErrorText(errno);
        return result;
    }
    if (result.hadOldFile && !CheckExistingTarget(target, old, result))
        return result;

    std::string tempPath;
    const int fd = CreateTemporaryBeside(target, tempPath);
    if (fd < 0) {
        result.reason = ErrorText(errno);
        return result;
    }
    if (result.hadOldFile)
        CopyOwnershipAndMode(fd, old);

    const int error = FinishReplacement(calls, fd, bytes, tempPath, target);
    if (error != 0) {
        ::unlink(tempPath.c_str());
        result.status = ReplaceStatus::NotWritten;
        result.reason = ErrorText(error);
        return result;
    }
    result.status = ReplaceStatus::Replaced;
    return result;
}

} // namespace vendrix
