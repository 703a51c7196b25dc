// SPDX-License-Identifier: GPL-3.0-or-later
// The user's parts file as vendrix-cli reads it: a bad line is named, an
// added part identifies, programs and verifies on the simulated programmer.

#include "cli_process.h"
#include "designer_files.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vendrix {
namespace {

using testing::ScratchFolder;

// Points the programs started from here at a configuration folder of the test's own.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& path)
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome()
    {
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(CliPartsFile, AddsAPartThatWorksEndToEndAndNamesTheBadLine)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder.file("vendrix"));
    const std::string parts = folder.file("vendrix/parts");
    testing::WriteFile(parts, "# our own board's part\n"
                              "CY8C21999 id=0x7E flash=8K vectors=CY8C21434\n"
                              "CY8C21998 id=0x7F flash=9K vectors=CY8C21434\n");
    const std::string hex = folder.file("firmware.hex");
    testing::WriteFile(hex, testing::DesignerHex(testing::DesignerCode(8192, 2000),
                                                 testing::EntriesFor(testing::DesignerBlockCodes(8, 128)), "\n"));
    ConfigHome home(folder.path().string());

    const auto run = testing::RunCli("--simulate cy8c21999 load " + hex + " program verify");

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "vendrix-cli: " + parts + ":3: flash=9K is not 2K, 4K, 8K, 16K or 32K; line ignored\n");
    EXPECT_NE(run.out.find("CY8C21999 (8K)\n8192 bytes written    ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Data are equal"), std::string::npos) << run.out;
    // The refused part is not known.
    EXPECT_EQ(testing::RunCli("--simulate CY8C21998 identify").exitCode, 2);
}

} // namespace
} // namespace vendrix
