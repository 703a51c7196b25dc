// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli's target commands as a script sees them: texts and exit codes.

#include "cli_process.h"
#include "designer_files.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vendrix {
namespace {

using testing::RunCli;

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

INSTANTIATE_TEST_SUITE_P(
    Cases, CliIdentify,
    ::testing::Values(CliCase{"--simulate CY8C29466 identify", 0, "CY8C29466 (32K)\nReady\n"},
                      CliCase{"--simulate CY8C22113 --power-on --3v3 identify", 0, "CY8C22113 (2K)\nReady\n"},
                      CliCase{"--simulate CY8C24794 identify identify", 0,
                              "CY8C24794 (16K)\nReady\nCY8C24794 (16K)\nReady\n"},
                      CliCase{"identify", 1, "Programmer not found.\n"},
                      CliCase{"--simulate CY8C99999 identify", 2, ""}, CliCase{"--simulate CY8C29466", 2, ""},
                      CliCase{"--simulate CY8C29466 frobnicate", 2, ""}, CliCase{"--bogus identify", 2, ""}));

const std::string kSamples = VENDRIX_SAMPLES_DIR;

// A 4 KB image in the PSoC Designer layout, every block write protected.
struct HexFile {
    std::string path;
    std::string checksum; // four hex digits
};

HexFile MadeHex(const testing::ScratchFolder& folder)
{
    const auto code = testing::DesignerCode(4096, 1500);
    HexFile file{folder.file("made.hex"), ""};
    testing::WriteFile(file.path,
                       testing::DesignerHex(code, testing::EntriesFor(testing::DesignerBlockCodes(4)), "\r\n"));
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", testing::CodeSum(code));
    file.checksum = digits;
    return file;
}

const HexFile kRealHex{kSamples + "/CY8C24423-SerialTest1.hex", "A505"};

void ExpectProgramChainStopsAtTheFirstFailure(const HexFile& hex)
{
    const auto run = RunCli("--simulate CY8C24423 load " + hex.path + " program verify checksum secure read erase");
    EXPECT_EQ(run.exitCode, 1); // the read after secure meets protected blocks; erase never runs
    const std::regex expected(R"(4096 bytes loaded\.\n)"
                              R"(File contains Security Bits\. \n)"
                              R"(CY8C24423 \(4K\)\n4096 bytes written    \([0-9]+\.[0-9] s\.\)\n)"
                              R"(CY8C24423 \(4K\)\nData are equal    \([0-9]+\.[0-9] s\.\)\n)"
                              R"(CY8C24423 \(4K\)\nDevice Checksum= 0x)" +
                              hex.checksum + R"(\nBuffer Checksum = 0x)" + hex.checksum +
                              R"(\n)"
                              R"(CY8C24423 \(4K\)\nDevice is protected\.\n)"
                              R"(CY8C24423 \(4K\)\nThere are protected blocks\.\nProcess terminated\.\n)");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
}

TEST(CliTargetChain, ProgramsAnImageAndStopsAtTheFirstFailure)
{
    testing::ScratchFolder folder;
    ExpectProgramChainStopsAtTheFirstFailure(MadeHex(folder));
}

TEST(CliTargetChain, ProgramsASampleAndStopsAtTheFirstFailure)
{
    VENDRIX_SKIP_WITHOUT_SAMPLES();
    ExpectProgramChainStopsAtTheFirstFailure(kRealHex);
}

void ExpectExitStatusFollowsTheOutcome(const HexFile& file)
{
    const std::string& hex = file.path;
    const struct {
        std::string arguments;
        int exitCode;
        std::string lastLine;
    } cases[] = {
        {"--simulate CY8C24423 erase read verify", 0, "Data are equal    ("},
        {"--simulate CY8C24423 load " + hex + " verify", 1, " mismatches found    ("}, // the part is blank
        {"--simulate CY8C24423 program", 1, "No code data."},
        {"--simulate CY8C24423 secure", 1, "No protection data."},
        {"--simulate CY8C22113 load " + hex + " program", 1,
         "The image holds 4 KB; the CY8C22113 has 2 KB.\nNothing was erased or written."},
        {"--simulate CY8C24423 load " + hex + " program erase checksum", 0, "Buffer Checksum = 0x" + file.checksum},
    };
    for (const auto& c : cases) {
        const auto run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.lastLine), std::string::npos) << c.arguments << "\n" << run.out;
    }
}

TEST(CliTargetChain, ExitStatusFollowsTheOutcome)
{
    testing::ScratchFolder folder;
    ExpectExitStatusFollowsTheOutcome(MadeHex(folder));
}

TEST(CliTargetChain, ExitStatusFollowsTheOutcomeWithASample)
{
    VENDRIX_SKIP_WITHOUT_SAMPLES();
    ExpectExitStatusFollowsTheOutcome(kRealHex);
}

TEST(CliTrace, WritesEveryBridgeCallAsText)
{
    const auto path = std::filesystem::temp_directory_path() / "vendrix_trace_test.txt";
    const auto run = RunCli("--simulate CY8C27443 --trace " + path.string() + " identify");
    ASSERT_EQ(run.exitCode, 0);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string trace = text.str();
    EXPECT_NE(trace.find("CH341OpenDevice() -> 0"), std::string::npos);
    EXPECT_NE(trace.find("CH341Set_D5_D0(0x29, 0x01) -> ok"), std::string::npos);
    EXPECT_NE(trace.find("CH341BitStreamSPI(23 clocks, samples not read) -> ok"), std::string::npos);
    // The entry vector as sent, one character per clock.
    EXPECT_NE(trace.find("D5 out: 01100101000000000000000\n"), std::string::npos);
    EXPECT_NE(trace.find("CH341SetStream(0x80) -> ok"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(CliTrace, UnwritableTraceFileSaysWhy)
{
    const auto run = RunCli("--simulate CY8C27443 --trace /nonexistent-folder/trace.txt identify");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("vendrix-cli: cannot write the trace file /nonexistent-folder/trace.txt: "
                           "No such file or directory"),
              std::string::npos)
        << run.err;
}

// Blank blocks are left to the erase unless asked for: the trace of a
// sparse image shows one block write transfer (its 64 bytes, number and
// write call: 238 stream bytes) for each block that is sent.
TEST(CliBlankBlocks, AreWrittenOnlyWhenAsked)
{
    testing::ScratchFolder folder;
    std::vector<uint8_t> code(8192, 0x00);
    std::fill(code.begin(), code.begin() + 1024, uint8_t{0x5A}); // 16 blocks that hold something
    const std::string bin = folder.file("sparse.bin");
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(code.data()), 8192);
    const auto blockWrites = [&](const std::string& option) {
        const std::string trace = folder.file("trace" + option + ".txt");
        const auto run = RunCli("--simulate CY8C21434 " + option + " --trace " + trace + " load " + bin + " program");
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::ifstream in(trace);
        int writes = 0;
        for (std::string line; std::getline(in, line);)
            writes += line.find(" CH341StreamSPI4(0, 238 bytes)") != std::string::npos ? 1 : 0;
        return writes;
    };
    const int sparse = blockWrites("");
    const int every = blockWrites("--write-blank-blocks");
    EXPECT_EQ(every - sparse, 128 - 16) << "one write transfer for each blank block";
}

} // namespace
} // namespace vendrix
