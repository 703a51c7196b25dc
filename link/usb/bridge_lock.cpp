// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/bridge_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vendrix {

bool BridgeLockFile::acquire()
{
    if (fd_ >= 0)
        return true;
    // Read-only suffices for flock, and lets another user lock a file the first one made.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return !taken;
    }
    fd_ = fd;
    return true;
}

void BridgeLockFile::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_); // ends the flock; the file stays for the next holder
    fd_ = -1;
}

std::string DefaultBridgeLockDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : "/tmp";
}

std::string BridgeLockPath(const std::string& directory, int bus, int address)
{
    char name[64];
    std::snprintf(name, sizeof name, "/vendrix-ch341a-%03d-%03d.lock", bus, address);
    return directory + name;
}

namespace {

class LockingTransport : public ForwardingTransport {
public:
    LockingTransport(std::shared_ptr<UsbTransport> inner, std::string directory)
        : ForwardingTransport(std::move(inner)), directory_(std::move(directory))
    {
    }

    OpenResult claim(size_t n) override
    {
        release();
        const std::vector<UsbBridgeInfo> bridges = inner().listBridges();
        if (n < bridges.size()) {
            lock_ = std::make_unique<BridgeLockFile>(BridgeLockPath(directory_, bridges[n].bus, bridges[n].address));
            if (!lock_->acquire()) {
                lock_.reset();
                return OpenResult::Failure(BridgeStatus::Refused, kUsbBusy);
            }
        }
        OpenResult result = inner().claim(n);
        if (!result.ok)
            lock_.reset();
        return result;
    }

    void release() override
    {
        inner().release();
        lock_.reset();
    }

private:
    std::string directory_;
    std::unique_ptr<BridgeLockFile> lock_; // held while a bridge is claimed
};

} // namespace

std::shared_ptr<UsbTransport> WithBridgeLocks(std::shared_ptr<UsbTransport> inner, std::string lockDirectory)
{
    return std::make_shared<LockingTransport>(std::move(inner), std::move(lockDirectory));
}

} // namespace vendrix
