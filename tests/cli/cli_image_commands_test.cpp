// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli as a user runs it: image commands chained in one invocation.

#include "designer_files.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace vendrix {
namespace {

using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

struct CliRun {
    int exitCode = -1;
    Lines out;
    std::string err;
};

std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Lines SplitLines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CliImage : public ::testing::Test {
public:
    CliRun run(const Lines& words)
    {
        std::string command = Quoted(VENDRIX_CLI_PATH);
        for (const auto& word : words)
            command += " " + Quoted(word);
        const std::string outFile = folder.file(".out"), errFile = folder.file(".err");
        command += " >" + Quoted(outFile) + " 2>" + Quoted(errFile) + " </dev/null";
        const int status = std::system(command.c_str());
        CliRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = SplitLines(ReadFile(outFile));
        result.err = ReadFile(errFile);
        std::remove(outFile.c_str());
        std::remove(errFile.c_str());
        return result;
    }

    std::string sample(const std::string& name) { return std::string(VENDRIX_SAMPLES_DIR) + "/" + name; }

    testing::ScratchFolder folder;
};

// A file in the PSoC Designer layout and what loading it shows.
struct DesignerFile {
    std::string path;
    int32_t codeCount;
    std::string checksum; // four hex digits
};

// Ours, made in the scratch folder; a real one from the samples folder.
DesignerFile MadeHex(const testing::ScratchFolder& folder, int flashKB, const std::string& eol)
{
    const auto code = testing::DesignerCode(flashKB * 1024, 700);
    const auto entries = testing::EntriesFor(testing::DesignerBlockCodes(flashKB, 2));
    DesignerFile file{folder.file("made" + std::to_string(flashKB) + ".hex"), flashKB * 1024, ""};
    WriteFile(file.path, testing::DesignerHex(code, entries, eol));
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", testing::CodeSum(code));
    file.checksum = digits;
    return file;
}

void ExpectChainRunsInOrder(CliImage& cli, const DesignerFile& hex)
{
    const auto result = cli.run({"clear", "3", "checksum-buffer", "load", hex.path, "checksum-buffer", "save",
                                 cli.folder.file("a.rom"), "clear"});
    const std::string count = std::to_string(hex.codeCount);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              (Lines{"0 bytes cleared.", "Buffer Checksum = 0x0000", count + " bytes loaded.",
                     "File contains Security Bits. ", "Buffer Checksum = 0x" + hex.checksum, count + " bytes saved.",
                     "Protection data ignored!", count + " bytes cleared.", "Protection data cleared."}));
    EXPECT_EQ(ReadFile(cli.folder.file("a.rom")).size(), static_cast<size_t>(hex.codeCount) / 8 * 25);
}

TEST_F(CliImage, ChainRunsInOrderPrintingEachStatusText) { ExpectChainRunsInOrder(*this, MadeHex(folder, 4, "\r\n")); }

TEST_F(CliImage, ChainRunsInOrderOnARealFile)
{
    VENDRIX_SKIP_WITHOUT_SAMPLES();
    ExpectChainRunsInOrder(*this, {sample("CY8C24423-SerialTest1.hex"), 4096, "A505"});
}

TEST_F(CliImage, ViewListsHexOrCharacters)
{
    WriteFile(folder.file("abc.bin"), "ABCDEFGHI");
    WriteFile(folder.file("p.txt"), "WRFU");
    const auto result = run(
        {"load", folder.file("abc.bin"), "view", "view", "--ascii", "load", folder.file("p.txt"), "view"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, (Lines{"9 bytes loaded.", "0000: 41 42 43 44 45 46 47 48 ", "0008: 49 ", "0000: ABCDEFGH",
                                 "0008: I", "0 bytes loaded.", "File contains Security Bits. ",
                                 ";---- Flash Security Bits ----", ";       Blocks 0000-007F:", "W R F U "}));
}

void ExpectSaveFollowsTheLoadedFormat(CliImage& cli, const DesignerFile& hex)
{
    const auto result = cli.run({"load", hex.path, "save", cli.folder.file("copy"), "reload"});
    const std::string count = std::to_string(hex.codeCount);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, (Lines{count + " bytes loaded.", "File contains Security Bits. ", count + " bytes saved.",
                                 "Protection data saved.", count + " bytes loaded.", "File contains Security Bits. "}));
    EXPECT_TRUE(std::filesystem::exists(cli.folder.file("copy.hex")));
}

TEST_F(CliImage, SaveWithoutExtensionFollowsTheLoadedFormatAndReloadReadsIt)
{
    ExpectSaveFollowsTheLoadedFormat(*this, MadeHex(folder, 32, "\n"));
}

TEST_F(CliImage, SaveWithoutExtensionFollowsARealFilesFormat)
{
    VENDRIX_SKIP_WITHOUT_SAMPLES();
    ExpectSaveFollowsTheLoadedFormat(*this, {sample("CY8C29466-Inclinometer.hex"), 32768, "BB0B"});
}

// An empty image has nothing to keep: no file is made, and the exit status says so.
TEST_F(CliImage, SaveOfAnEmptyImageMakesNoFile)
{
    const auto result = run({"save", folder.file("empty.hex")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, Lines{"No code data."});
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty.hex")));
}

TEST_F(CliImage, RandomFillFollowsOneSequencePerRun)
{
    const auto result = run({"load", MadeHex(folder, 4, "\r\n").path, "clear", "6", "view"});
    ASSERT_GE(result.out.size(), 5u);
    EXPECT_EQ(result.out[3], "Protection data cleared.");
    EXPECT_EQ(result.out[4], "0000: DA 03 64 C1 0C 48 3D 88 ");
}

struct FailureCase {
    const char* name;
    Lines words; // "@" stands for the scratch folder
    int exitCode;
    Lines out;
};

class CliImageFailures : public CliImage, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliImageFailures, StopTheChain)
{
    WriteFile(folder.file("bad.hex"), ":0100000001FF\r\n");
    WriteFile(folder.file("plain"), "x");
    WriteFile(folder.file("three.bin"), "abc");
    Lines words;
    for (auto word : GetParam().words) {
        if (word.starts_with("@"))
            word = folder.file(word.substr(1));
        words.push_back(word);
    }
    const auto result = run(words);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_EQ(result.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Image, CliImageFailures,
    ::testing::Values(
        FailureCase{"MissingFile", {"load", "@missing.hex", "checksum-buffer"}, 1, {"File not loaded"}},
        FailureCase{"LoadingTerminated",
                    {"load", "@bad.hex", "checksum-buffer"},
                    1,
                    {"Incorrect record checksum (line 1).", "Loading terminated."}},
        FailureCase{"UnknownFormat", {"load", "@plain"}, 1, {"Unknown file format (no extension): nothing loaded."}},
        FailureCase{"SaveNotOpened",
                    {"load", "@three.bin", "save", "@plain/a.rom", "clear"},
                    1,
                    {"3 bytes loaded.", "File not open"}},
        FailureCase{"SaveUnknownFormat",
                    {"load", "@three.bin", "save", "@a.dat"},
                    1,
                    {"3 bytes loaded.", "File not saved", "Unknown file format (\".dat\"): nothing written."}},
        FailureCase{"LoadWithoutFile", {"load"}, 2, {}}, FailureCase{"FillTagOutOfRange", {"clear", "7"}, 2, {}},
        FailureCase{"UnknownCommand", {"clear", "frobnicate"}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
