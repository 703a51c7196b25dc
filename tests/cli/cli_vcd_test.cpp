// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli --vcd FILE: the run's ISSP wire as a Value Change Dump.

#include "cli_process.h"
#include "image_test_support.h"
#include "vcd_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vendrix {
namespace {

using testing::RunCli;

std::string ReadFile(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

int Rises(const testing::VcdFile& file, const std::string& signal)
{
    int rises = 0;
    for (const auto& change : file.of(signal))
        rises += change.value == '1';
    return rises;
}

struct DumpCase {
    const char* name;
    const char* options;
    const char* output; // what the command prints, as without --vcd
};

class CliVcd : public ::testing::TestWithParam<DumpCase> {};

TEST_P(CliVcd, WritesTheWireOfTheRun)
{
    const testing::ScratchFolder folder;
    const std::string vcd = folder.file("run.vcd");
    const auto run = RunCli(std::string(GetParam().options) + " --vcd " + vcd + " identify");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().output);
    const auto file = testing::ParseVcd(ReadFile(vcd));
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.signals, (std::vector<std::string>{"sclk", "sdata", "xres", "sdata_in"}));
    // Entry alone is some 1800 clocks; D0 pulses once to reset or power the part.
    EXPECT_GT(Rises(file, "sclk"), 1000);
    EXPECT_GE(Rises(file, "xres"), 1);
    EXPECT_GT(file.of("sdata_in").size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliVcd,
    ::testing::Values(DumpCase{"FastWire", "--simulate CY8C21434", "CY8C21434 (8K)\nReady\n"},
                      DumpCase{"SafeWire", "--simulate CY8C21434 --wire safe", "CY8C21434 (8K)\nReady\n"},
                      DumpCase{"PowerOn", "--simulate CY8C27443 --power-on", "CY8C27443 (16K)\nReady\n"},
                      DumpCase{"UsbEmulator", "--simulate CY8C21434 --usb-emulator", "CY8C21434 (8K)\nReady\n"},
                      DumpCase{"WithTheTrace", "--simulate CY8C21434 --trace /dev/null", "CY8C21434 (8K)\nReady\n"}),
    [](const auto& info) { return info.param.name; });

// A dump placed on the host's clock would differ from run to run.
TEST(CliVcdTime, TheSameSimulatedRunGivesTheSameDump)
{
    const testing::ScratchFolder folder;
    const std::string first = folder.file("first.vcd");
    const std::string second = folder.file("second.vcd");
    ASSERT_EQ(RunCli("--simulate CY8C21434 --vcd " + first + " identify checksum").exitCode, 0);
    ASSERT_EQ(RunCli("--simulate CY8C21434 --vcd " + second + " identify checksum").exitCode, 0);
    const std::string dump = ReadFile(first);
    EXPECT_FALSE(dump.empty());
    EXPECT_TRUE(dump == ReadFile(second)) << "the dumps of two equal runs differ";
}

struct RefusalCase {
    const char* name;
    const char* arguments; // before --vcd FILE
    const char* file;      // nullptr: one in a scratch folder
    int exitCode;
    const char* error;
};

class CliVcdRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CliVcdRefused, SaysWhy)
{
    const testing::ScratchFolder folder;
    const std::string vcd = GetParam().file ? GetParam().file : folder.file("run.vcd");
    const auto run = RunCli(std::string(GetParam().arguments) + " --vcd " + vcd + " identify");
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliVcdRefused,
    ::testing::Values(RefusalCase{"SeveralBridges", "--simulate CY8C21434,CY8C29466", nullptr, 2,
                                  "vendrix-cli: --vcd follows one bridge; choose it with --device N\n"},
                      RefusalCase{"AFileThatCannotBeWritten", "--simulate CY8C21434", "/nonexistent/run.vcd", 1,
                                  "vendrix-cli: cannot write the VCD file /nonexistent/run.vcd: No such file or "
                                  "directory\n"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vendrix
