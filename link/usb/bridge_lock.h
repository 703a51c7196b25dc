// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One program at a time on a CH341A bridge. The window closes and reopens
// the bridge at every tick, so the USB claim alone leaves gaps in which a
// second window or vendrix-cli could take the bridge in between. Each
// program therefore holds an advisory lock file per bridge from its first
// claim until it lets the bridge go (unplugged, failed, program ended), and
// a program that finds the lock taken does not touch the bridge at all.
//
// The lock file is <dir>/vendrix-ch341a-<bus>-<address>.lock, <dir> being
// $XDG_RUNTIME_DIR, or /tmp when that is unset; locked with flock(2), so a
// program that dies lets go of it. A lock file that cannot be created does
// not stop anyone: the USB claim still refuses a bridge in use.
// Simulated bridges belong to their own program and take no lock.

#include "link/usb/usb_transport.h"

#include <memory>
#include <string>

namespace vendrix {

class BridgeLockFile {
public:
    explicit BridgeLockFile(std::string path) : path_(std::move(path)) {}
    ~BridgeLockFile() { release(); }
    BridgeLockFile(const BridgeLockFile&) = delete;
    BridgeLockFile& operator=(const BridgeLockFile&) = delete;

    // False only when another holder has it; true when taken, already ours,
    // or the file cannot be made at all.
    bool acquire();
    void release();

private:
    std::string path_;
    int fd_ = -1;
};

std::string DefaultBridgeLockDirectory();
std::string BridgeLockPath(const std::string& directory, int bus, int address);

// The USB side with the lock taken around each claim: a bridge whose lock
// another program holds is reported as in use and left alone.
std::shared_ptr<UsbTransport> WithBridgeLocks(std::shared_ptr<UsbTransport> inner, std::string lockDirectory);

} // namespace vendrix
