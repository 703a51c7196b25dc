// SPDX-License-Identifier: GPL-3.0-or-later
// scripts/add-spdx.sh puts the licence line into every kind of source file in
// that file's comment form, leaves data and tagged files alone, and with
// --check fails exactly while a source file lacks the line.

#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vendrix {
namespace {

using testing::ReadFile;
using testing::ScratchFolder;
using testing::WriteFile;

const std::string kTag = "SPDX-License-Identifier: GPL-3.0-or-later";

struct SpdxCase {
    const char* path; // inside the scratch folder
    std::string before;
    std::string after; // == before: the script must leave the file alone
};

const std::vector<SpdxCase>& Cases()
{
    static const std::vector<SpdxCase> cases = {
        {"core/part.cpp", "int x;\n", "// " + kTag + "\nint x;\n"},
        {"core/part.h", "#pragma once\n", "// " + kTag + "\n#pragma once\n"},
        {"common/version.h.in", "#pragma once\n", "// " + kTag + "\n#pragma once\n"},
        {"scripts/run.sh", "#!/usr/bin/env bash\necho\n", "#!/usr/bin/env bash\n# " + kTag + "\necho\n"},
        {"sigrok/issp/pd.py", "import sigrokdecode\n", "# " + kTag + "\nimport sigrokdecode\n"},
        {".ci/run", "#!/usr/bin/env bash\nmake\n", "#!/usr/bin/env bash\n# " + kTag + "\nmake\n"},
        {"packaging/debian/postinst", "#!/bin/sh\nset -e\n", "#!/bin/sh\n# " + kTag + "\nset -e\n"},
        {"packaging/completion/vendrix-cli", "complete -F _v v\n", "# " + kTag + "\ncomplete -F _v v\n"},
        {"CMakeLists.txt", "project(x)\n", "# " + kTag + "\nproject(x)\n"},
        {"cmake/parts.cmake", "set(A 1)\n", "# " + kTag + "\nset(A 1)\n"},
        {"Makefile", "all:\n", "# " + kTag + "\nall:\n"},
        {"packaging/app.desktop", "[Desktop Entry]\n", "# " + kTag + "\n[Desktop Entry]\n"},
        {"packaging/man/v.1", ".TH V 1\n", ".\\\" " + kTag + "\n.TH V 1\n"},
        {"packaging/app.metainfo.xml.in", "<?xml version=\"1.0\"?>\n<component/>\n",
         "<?xml version=\"1.0\"?>\n<!-- " + kTag + " -->\n<component/>\n"},
        // Already tagged, data, documents and the copyright file stay as they are.
        {"core/tagged.cpp", "// " + kTag + "\nint y;\n", "// " + kTag + "\nint y;\n"},
        {"scripts/tagged.sh", "#!/bin/sh\n# " + kTag + "\n", "#!/bin/sh\n# " + kTag + "\n"},
        {"fuzz/corpus/seed.hex", ":00000001FF\n", ":00000001FF\n"},
        {"README.md", "# Title\n", "# Title\n"},
        {"packaging/debian/copyright", "Format: x\n", "Format: x\n"},
        // The tag quoted further down is no licence notice at the head.
        {"core/quotes.cpp", "int a;\nint b;\nint c;\nconst char* t = \"" + kTag + "\";\n",
         "// " + kTag + "\nint a;\nint b;\nint c;\nconst char* t = \"" + kTag + "\";\n"},
    };
    return cases;
}

class SpdxScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& c : Cases()) {
            std::filesystem::create_directories(std::filesystem::path(folder_.file(c.path)).parent_path());
            WriteFile(folder_.file(c.path), c.before);
        }
        std::filesystem::permissions(folder_.file("packaging/debian/postinst"), std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }

    // The script's exit status on every case file.
    int run(const std::string& option = "")
    {
        std::string command = "bash " + std::string(VENDRIX_SOURCE_DIR) + "/scripts/add-spdx.sh " + option;
        for (const auto& c : Cases())
            command += " '" + folder_.file(c.path) + "'";
        command += " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ScratchFolder folder_;
};

TEST_F(SpdxScript, AddsTheLineInEachFilesCommentFormOnce)
{
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(run(), 0); // a second run changes nothing
    for (const auto& c : Cases())
        EXPECT_EQ(ReadFile(folder_.file(c.path)), c.after) << c.path;
}

TEST_F(SpdxScript, CheckFailsWhileASourceFileLacksTheLineAndChangesNothing)
{
    EXPECT_EQ(run("--check"), 1);
    for (const auto& c : Cases())
        EXPECT_EQ(ReadFile(folder_.file(c.path)), c.before) << c.path;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(run("--check"), 0);
}

TEST_F(SpdxScript, KeepsAScriptExecutable)
{
    ASSERT_EQ(run(), 0);
    const auto perms = std::filesystem::status(folder_.file("packaging/debian/postinst")).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

} // namespace
} // namespace vendrix
