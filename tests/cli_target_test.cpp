// vendrix-cli's target commands as a script sees them: texts and exit codes.

#include "cli_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vendrix {
namespace {

using testing::RunCli;

// Runs the built program through RunCli, one command line per case, and compares what a calling
// script can observe. Each case carries an exit code and the exact standard output, so a changed
// line end fails it as well. RunCli sends standard error to /dev/null, which leaves messages
// printed there outside these checks. The trace test looks into the file that --trace names
// instead.
struct CliCase {
    const char* arguments;
    int exitCode;
    const char* output;
};

class CliIdentify : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliIdentify, PrintsTheBoxesAndExitsByOutcome)
{
    const auto run = RunCli(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out, GetParam().output);
}

// Exit code 1 stands beside a message on standard output, while the four cases with code 2 expect
// nothing there. Giving identify twice prints both results in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliIdentify,
    ::testing::Values(CliCase{"--simulate CY8C29466 identify", 0, "CY8C29466 (32K)\nReady\n"},
                      CliCase{"--simulate CY8C22113 --power-on --3v3 identify", 0, "CY8C22113 (2K)\nReady\n"},
                      CliCase{"--simulate CY8C24794 identify identify", 0,
                              "CY8C24794 (16K)\nReady\nCY8C24794 (16K)\nReady\n"},
                      CliCase{"identify", 1, "Programmer not found.\n"},
                      CliCase{"--simulate CY8C99999 identify", 2, ""},
                      CliCase{"--simulate CY8C29466", 2, ""},
                      CliCase{"--simulate CY8C29466 frobnicate", 2, ""},
                      CliCase{"--bogus identify", 2, ""}));

TEST(CliTrace, WritesEveryBridgeCallAsText)
{
    const auto path = std::filesystem::temp_directory_path() / "vendrix_trace_test.txt";
    const auto run = RunCli("--simulate CY8C27443 --trace " + path.string() + " identify");
    ASSERT_EQ(run.exitCode, 0);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string trace = text.str();
    // These searches ask only that each text occurs somewhere in the trace, not in which order.
    EXPECT_NE(trace.find("CH341OpenDevice(0) -> 0"), std::string::npos);
    EXPECT_NE(trace.find("CH341Set_D5_D0(0, 0x29, 0x01) -> ok"), std::string::npos);
    EXPECT_NE(trace.find("CH341BitStreamSPI(0, 765 clocks) -> ok"), std::string::npos);
    // The entry vector as sent, one character per clock.
    EXPECT_NE(trace.find("D5 out: 01100101000000000000000"), std::string::npos);
    EXPECT_NE(trace.find("CH341SetStream(0, 0x80) -> ok"), std::string::npos);
    std::filesystem::remove(path);
}

} // namespace
} // namespace vendrix
