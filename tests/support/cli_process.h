// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the built vendrix-cli as a process and captures what it prints.

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vendrix::testing {

struct CliRun {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// `arguments` is appended to the command line as it is (quote paths yourself).
inline CliRun RunCli(const std::string& arguments)
{
    CliRun run;
    char errPath[] = "/tmp/vendrix-cli-stderr-XXXXXX";
    const int errFile = mkstemp(errPath);
    if (errFile < 0)
        return run;
    close(errFile);
    const std::string command = std::string(VENDRIX_CLI_PATH) + " " + arguments + " 2>" + errPath;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe) {
        std::array<char, 4096> chunk{};
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            run.out.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ostringstream err;
    err << std::ifstream(errPath).rdbuf();
    run.err = err.str();
    unlink(errPath);
    return run;
}

} // namespace vendrix::testing
