// SPDX-License-Identifier: GPL-3.0-or-later
#include "mock_node/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace vendrix::testing {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string TempPath(const char* what)
{
    std::string path = std::string("/tmp/vendrix-child-") + what + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

std::string ReadAndRemove(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    unlink(path.c_str());
    return text.str();
}

} // namespace

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments, bool asNobody)
    : outPath_(TempPath("out")), errPath_(TempPath("err")), started_(std::chrono::steady_clock::now())
{
    std::vector<std::string> words;
    if (asNobody)
        words = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Opened here: the child may not be allowed to open them itself.
    const int out = open(outPath_.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath_.c_str(), O_WRONLY | O_TRUNC);

    pid_ = fork();
    if (pid_ == 0) { // only async-signal-safe calls until exec
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    close(err);
}

ChildProgram::~ChildProgram()
{
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

bool ChildProgram::running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

ChildResult ChildProgram::finish(std::chrono::seconds bound)
{
    ChildResult result;
    const auto deadline = started_ + bound;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running()) {
        result.timedOut = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (pid_ > 0 && !result.timedOut && WIFEXITED(status_))
        result.exitCode = WEXITSTATUS(status_);
    result.out = ReadAndRemove(outPath_);
    result.err = ReadAndRemove(errPath_);
    return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments, std::chrono::seconds bound,
                     bool asNobody)
{
    ChildProgram child(program, arguments, asNobody);
    return child.finish(bound);
}

std::string WhyNoUnprivilegedChild()
{
    if (geteuid() != 0)
        return "not running as root, so a child cannot be made another user (root ignores file modes: the test "
               "needs an unprivileged child)";
    if (access(kSetpriv, X_OK) != 0)
        return std::string(kSetpriv) + " is missing (util-linux)";
    return {};
}

} // namespace vendrix::testing
