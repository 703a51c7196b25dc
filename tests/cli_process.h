#pragma once
// Runs the built vendrix-cli as a process and captures what it prints.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace vendrix::testing {

struct CliRun {
    int exitCode = -1;
    std::string out;   // standard output only
};

// `arguments` is appended to the command line as it is (quote paths yourself).
inline CliRun RunCli(const std::string& arguments)
{
    CliRun run;
    const std::string command = std::string(VENDRIX_CLI_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        run.out.append(chunk.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace vendrix::testing
