// SPDX-License-Identifier: GPL-3.0-or-later
// The manual page and the bash completion keep up with the program: every
// command, every option and every part name the program knows appears in them.
// CHANGELOG.md, from which the package's changelog is made, names this version
// first and keeps to what Debian's changelog format takes.

#include "cli/command_registry.h"
#include "cli_process.h"
#include "common/version.h"
#include "target/device_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vendrix {
namespace {

using Words = std::set<std::string>;

std::string SourceFile(const std::string& relativePath)
{
    std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/" + relativePath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Words SplitWords(const std::string& text)
{
    Words words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.insert(word);
    return words;
}

// The words of a list the completion script keeps, e.g. _vendrix_parts="...".
Words CompletionList(const std::string& script, const std::string& variable)
{
    std::smatch match;
    if (!std::regex_search(script, match, std::regex("\n" + variable + "=\"([^\"]*)\"")))
        return {};
    return SplitWords(match[1]);
}

Words CommandNames()
{
    cli::CommandRegistry registry;
    cli::RegisterImageCommands(registry);
    cli::RegisterTargetCommands(registry);
    Words names;
    for (const auto* spec : registry.all())
        names.insert(spec->name);
    return names;
}

// The long options vendrix-cli's own help lists.
Words HelpOptions()
{
    const std::string help = testing::RunCli("--help").out;
    const std::string options = help.substr(0, help.find("Commands"));
    Words names;
    const std::regex option("--[a-z0-9][a-z0-9-]*");
    for (auto it = std::sregex_iterator(options.begin(), options.end(), option); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

std::string RoffDashes(std::string option)
{
    std::string escaped;
    for (char c : option)
        escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

class PackagingFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        completion_ = SourceFile("packaging/completion/vendrix-cli");
        manPage_ = SourceFile("packaging/man/vendrix-cli.1");
        ASSERT_FALSE(completion_.empty());
        ASSERT_FALSE(manPage_.empty());
    }

    std::string completion_;
    std::string manPage_;
};

TEST_F(PackagingFiles, CompletionOffersExactlyThePartsOfTheDeviceTable)
{
    Words table;
    for (const auto& part : DeviceTable())
        table.insert(std::string(part.name));
    EXPECT_EQ(CompletionList(completion_, "_vendrix_parts"), table);
}

TEST_F(PackagingFiles, ManualListsEveryPart)
{
    for (const auto& part : DeviceTable())
        EXPECT_NE(manPage_.find(std::string(part.name)), std::string::npos) << part.name;
}

TEST_F(PackagingFiles, CompletionAndManualKnowEveryCommand)
{
    const Words completed = CompletionList(completion_, "_vendrix_cli_commands");
    for (const auto& name : CommandNames()) {
        EXPECT_TRUE(completed.contains(name)) << name << " is not completed";
        // Each command is a tagged paragraph: .B name, .BI name " FILE", .BR name " [...]".
        EXPECT_TRUE(std::regex_search(manPage_, std::regex("\n\\.B[IR]? " + name + "( |\n)")))
            << name << " is not in the manual";
    }
}

TEST_F(PackagingFiles, CompletionAndManualKnowEveryOption)
{
    const Words options = HelpOptions();
    ASSERT_TRUE(options.contains("--simulate")) << "no options found in --help";
    const Words completed = CompletionList(completion_, "_vendrix_options");
    for (const auto& option : options) {
        EXPECT_TRUE(completed.contains(option)) << option << " is not completed";
        EXPECT_NE(manPage_.find(RoffDashes(option)), std::string::npos) << option << " is not in the manual";
    }
}

struct Release {
    std::string version;
    std::string date; // YYYY-MM-DD
};

// The "## VERSION - YYYY-MM-DD" headings of CHANGELOG.md, in file order;
// a heading of another form is returned with an empty date.
std::vector<Release> ChangelogReleases(const std::string& changelog)
{
    std::vector<Release> releases;
    std::istringstream in(changelog);
    const std::regex heading(R"(## ([0-9]+(?:\.[0-9]+)*) - ([0-9]{4}-[0-9]{2}-[0-9]{2}))");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("## "))
            continue;
        std::smatch match;
        if (std::regex_match(line, match, heading))
            releases.push_back({match[1], match[2]});
        else
            releases.push_back({line, ""});
    }
    return releases;
}

std::vector<int> VersionParts(const std::string& version)
{
    std::vector<int> parts;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');)
        parts.push_back(std::stoi(part));
    return parts;
}

TEST(Changelog, NewestReleaseIsTheVersionTheBuildCarriesAndOlderOnesFollow)
{
    const auto releases = ChangelogReleases(SourceFile("CHANGELOG.md"));
    ASSERT_FALSE(releases.empty()) << "CHANGELOG.md has no release heading";
    EXPECT_EQ(releases.front().version, kVersion);
    for (size_t i = 0; i < releases.size(); ++i) {
        EXPECT_FALSE(releases[i].date.empty()) << "not \"## VERSION - YYYY-MM-DD\": " << releases[i].version;
        if (i == 0 || releases[i].date.empty() || releases[i - 1].date.empty())
            continue;
        EXPECT_GT(VersionParts(releases[i - 1].version), VersionParts(releases[i].version))
            << releases[i - 1].version << " above " << releases[i].version;
        EXPECT_GE(releases[i - 1].date, releases[i].date) << releases[i - 1].version;
    }
}

// The package's changelog indents each line by up to four more columns, and
// Debian takes 80.
TEST(Changelog, LinesLeaveRoomForTheDebianIndent)
{
    std::istringstream in(SourceFile("CHANGELOG.md"));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        EXPECT_LE(line.size(), 76u) << "CHANGELOG.md line " << number;
    }
}

} // namespace
} // namespace vendrix
