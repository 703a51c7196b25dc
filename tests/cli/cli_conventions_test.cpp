// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli follows the conventions of packaged command-line tools: a
// --version, part names in any case, the system's reason for a file that
// cannot be read or written on standard error, and no verify against an
// empty image. Checked on both streams and the exit status.

#include "cli_process.h"
#include "common/version.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

namespace vendrix {
namespace {

using testing::RunCli;

struct ConventionCase {
    const char* name;
    const char* arguments; // {scratch}, {unwritable} and {version} are filled in
    int exitCode;
    const char* out;
    const char* err; // {unwritable-reason}: what the system says about writing there
};

void ReplaceAll(std::string& text, const std::string& token, const std::string& value)
{
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

class CliConventions : public ::testing::TestWithParam<ConventionCase> {
protected:
    void SetUp() override
    {
        // Permissions do not bind root; sysfs refuses new files to everyone.
        if (geteuid() == 0) {
            unwritable_ = "/sys";
        } else {
            unwritable_ = folder_.file("locked");
            std::filesystem::create_directory(unwritable_);
            std::filesystem::permissions(unwritable_,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
        std::ofstream(folder_.file("three.bin")) << "abc";
        const std::string probe = unwritable_ + "/image.hex";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_LT(fd, 0) << probe << " is writable here";
        unwritableReason_ = std::strerror(errno);
    }

    void TearDown() override
    {
        if (unwritable_ != "/sys")
            std::filesystem::permissions(unwritable_, std::filesystem::perms::owner_all);
    }

    std::string filled(const char* pattern) const
    {
        std::string text = pattern;
        ReplaceAll(text, "{scratch}", folder_.path().string());
        ReplaceAll(text, "{unwritable-reason}", unwritableReason_);
        ReplaceAll(text, "{unwritable}", unwritable_);
        ReplaceAll(text, "{version}", kVersion);
        return text;
    }

    testing::ScratchFolder folder_;
    std::string unwritable_;
    std::string unwritableReason_;
};

TEST_P(CliConventions, ExitStatusAndBothStreams)
{
    const ConventionCase& c = GetParam();
    const auto run = RunCli(filled(c.arguments));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, filled(c.out));
    EXPECT_EQ(run.err, filled(c.err));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliConventions,
    ::testing::Values(
        ConventionCase{"Version", "--version", 0, "vendrix-cli {version}\n", ""},
        ConventionCase{"VersionBeforeCommands", "--simulate CY8C29466 --version identify", 0, "vendrix-cli {version}\n",
                       ""},
        ConventionCase{"LowerCasePart", "--simulate cy8c29466 identify", 0, "CY8C29466 (32K)\nReady\n", ""},
        ConventionCase{"MixedCasePart", "--simulate Cy8c27443 identify", 0, "CY8C27443 (16K)\nReady\n", ""},
        ConventionCase{"MissingFile", "load {scratch}/missing.hex checksum-buffer", 1, "File not loaded\n",
                       "vendrix-cli: {scratch}/missing.hex: No such file or directory\n"},
        ConventionCase{"FolderAsFile", "load {scratch}", 1, "File not loaded\n",
                       "vendrix-cli: {scratch}: Is a directory\n"},
        ConventionCase{"UnwritableFolder", "load {scratch}/three.bin save {unwritable}/image.hex", 1,
                       "3 bytes loaded.\nFile not open\n",
                       "vendrix-cli: {unwritable}/image.hex: {unwritable-reason}\n"},
        // The reason names the file as written, with the extension of the file last loaded.
        ConventionCase{"MissingFolderNamesTheFileWritten", "load {scratch}/three.bin save {scratch}/no/such/image", 1,
                       "3 bytes loaded.\nFile not open\n",
                       "vendrix-cli: {scratch}/no/such/image.bin: No such file or directory\n"},
        ConventionCase{"SaveOfAnEmptyImage", "clear save {scratch}/image.hex", 1, "0 bytes cleared.\nNo code data.\n",
                       ""},
        ConventionCase{"VerifyOnEmptyImage", "--simulate CY8C29466 verify checksum", 1, "\nNo code data.\n", ""},
        ConventionCase{"VerifyAfterClear", "--simulate CY8C29466 clear verify", 1,
                       "0 bytes cleared.\n\nNo code data.\n", ""},
        ConventionCase{"ProgramOnEmptyImage", "--simulate CY8C29466 program", 1, "\nNo code data.\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliConventionsVersion, IsTheProjectVersion)
{
    EXPECT_TRUE(std::regex_match(std::string(kVersion), std::regex(R"([0-9]+\.[0-9]+(\.[0-9]+)?)"))) << kVersion;
}

// The refusal is about an empty image only: with code loaded, verify runs.
TEST(CliConventionsVerify, RunsOnceTheImageHoldsCode)
{
    testing::ScratchFolder folder;
    const std::string part = folder.file("part.bin");
    const auto run = RunCli("--simulate CY8C22113 read save " + part + " load " + part + " verify");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex(R"(2048 bytes loaded\.\nCY8C22113 \(2K\)\nData are equal    \([0-9]+\.[0-9] s\.\)\n$)")))
        << run.out;
}

} // namespace
} // namespace vendrix
