// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs sigrok-cli with the repository's ISSP decoder (sigrok/issp) on a dump,
// and a fixture for the tests that need it: without sigrok-cli they are
// skipped, saying why, except in CI (CI=true), where they must run.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace vendrix::testing {

struct SigrokRun {
    int exitCode = -1;
    std::string out; // standard output and standard error
};

inline bool SigrokCliInstalled() { return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0; }

inline bool RunningInCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// `annotations`: the decoder's rows or classes to print, e.g.
// "operations:warnings" (empty: all of them). `channels`: which of the dump's
// signals feeds which channel, e.g. ":sclk=clk:sdata=data" (empty: in order).
inline SigrokRun DecodeIssp(const std::string& vcdPath, const std::string& annotations = "",
                            const std::string& channels = "")
{
    std::string command = "SIGROKDECODE_DIR='" + std::string(VENDRIX_SOURCE_DIR) +
                          "/sigrok' PYTHONDONTWRITEBYTECODE=1 sigrok-cli -I vcd -i '" + vcdPath + "' -P issp" +
                          channels;
    if (!annotations.empty())
        command += " -A issp=" + annotations;
    command += " 2>&1";
    SigrokRun run;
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

class SigrokTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SigrokCliInstalled())
            return;
        if (RunningInCi())
            FAIL() << "sigrok-cli is not installed, and CI must run the decoder's tests "
                      "(scripts/install-deps.sh --test installs it)";
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps.sh --test installs it)";
    }
};

} // namespace vendrix::testing
