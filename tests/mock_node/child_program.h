// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one of the built programs as a child process with this process's
// environment (the umockdev preload and the testbed's folder), optionally as
// an unprivileged user, and waits for it within a bound: a child that hangs
// is killed and reported as such instead of hanging the test.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vendrix::testing {

struct ChildResult {
    int exitCode = -1;     // -1: killed or did not start
    bool timedOut = false; // still running at the bound, then killed
    double seconds = 0;    // from start to exit
    std::string out;
    std::string err;
};

class ChildProgram {
public:
    // `asNobody`: started through setpriv as uid/gid 65534 without groups.
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments, bool asNobody = false);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool running();
    // Waits up to `bound`, then kills the child.
    ChildResult finish(std::chrono::seconds bound);

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    std::chrono::steady_clock::time_point started_;
    bool reaped_ = false;
    int status_ = 0;
};

// Starts and finishes in one go.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     std::chrono::seconds bound = std::chrono::seconds(120), bool asNobody = false);

// Empty when the current user can start a child as nobody, else why not.
std::string WhyNoUnprivilegedChild();

} // namespace vendrix::testing
