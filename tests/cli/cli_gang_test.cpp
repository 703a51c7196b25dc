// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli on several bridges at once, as a script sees it: prefixed
// lines, the summary, the exit status, serial numbers shared between runs
// and the production log.

#include "cli_process.h"
#include "designer_files.h"
#include "image_test_support.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace vendrix {
namespace {

using testing::RunCli;
using testing::ScratchFolder;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The rows of the summary table (after the empty line), header included.
std::vector<std::string> SummaryRows(const std::string& out)
{
    const auto at = out.find("\n\n");
    return at == std::string::npos ? std::vector<std::string>{} : Lines(out.substr(at + 2));
}

// What the run logged: serial number by bridge index, for each JSON line.
std::vector<std::pair<int, std::string>> LoggedSerials(const std::string& log)
{
    std::vector<std::pair<int, std::string>> serials;
    const std::regex fields(R"re("record":"run".*"bridge":\{"index":(\d+),.*"serial":([0-9a-z]+))re");
    for (const auto& line : Lines(log)) {
        EXPECT_TRUE(testing::IsJsonValue(line)) << line;
        std::smatch m;
        if (std::regex_search(line, m, fields))
            serials.emplace_back(std::stoi(m[1]), m[2]);
    }
    return serials;
}

class CliGang : public ::testing::Test {
protected:
    CliGang()
    {
        const auto code = testing::DesignerCode(8192, 3000);
        testing::WriteFile(hex_,
                           testing::DesignerHex(code, testing::EntriesFor(testing::DesignerBlockCodes(8, 128)), "\n"));
        testing::WriteFile(protectedHex_,
                           testing::DesignerHex(code, testing::EntriesFor(testing::DesignerBlockCodes(8, 4)), "\n"));
    }

    ScratchFolder folder_;
    const std::string hex_ = folder_.file("firmware.hex");
    const std::string protectedHex_ = folder_.file("protected.hex"); // all blocks W but the last four
    const std::string state_ = folder_.file("serials");
    const std::string log_ = folder_.file("production.log");
};

TEST_F(CliGang, FourBridgesProgramVerifyAndLogEachPartWithItsOwnSerial)
{
    const auto run = RunCli("--simulate CY8C21434,CY8C21434,CY8C21434,CY8C21434 --serial 0x1F00:7000 --serial-state " +
                            state_ + " --create-serial-state --log " + log_ + " load " + hex_ +
                            " program verify checksum");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    std::map<int, std::vector<std::string>> byBridge;
    const auto lines = Lines(run.out.substr(0, run.out.find("\n\n")));
    const std::regex prefixed(R"(\[(\d) sim-(\d)\] (.*))");
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, prefixed)) << line;
        EXPECT_EQ(m[1], m[2]);
        byBridge[std::stoi(m[1])].push_back(m[3]);
    }
    ASSERT_EQ(byBridge.size(), 4u);
    std::set<std::string> deviceChecksums;
    for (const auto& [bridge, own] : byBridge) {
        ASSERT_EQ(own.size(), 10u) << bridge;
        EXPECT_EQ(own[0], "8192 bytes loaded.");
        EXPECT_EQ(own[2].rfind("Serial number 700", 0), 0u) << own[2];
        EXPECT_EQ(own[6].rfind("Data are equal    (", 0), 0u) << own[6];
        // The part holds the image with this bridge's serial in it.
        ASSERT_EQ(own[8].rfind("Device Checksum= 0x", 0), 0u) << own[8];
        EXPECT_EQ(own[9], "Buffer Checksum = " + own[8].substr(17));
        deviceChecksums.insert(own[8]);
    }
    EXPECT_EQ(deviceChecksums.size(), 4u);

    const auto rows = SummaryRows(run.out);
    ASSERT_EQ(rows.size(), 5u) << run.out;
    EXPECT_EQ(rows[0].substr(0, 6), "bridge");
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].substr(0, 1), std::to_string(i - 1));
        EXPECT_NE(rows[i].find("CY8C21434 (8K)  0x0038      load:ok program:ok verify:ok checksum:ok"),
                  std::string::npos)
            << rows[i];
        EXPECT_EQ(rows[i].substr(rows[i].size() - 2), "ok");
    }

    std::set<std::string> serials;
    for (const auto& [bridge, serial] : LoggedSerials(testing::ReadFile(log_)))
        serials.insert(serial);
    EXPECT_EQ(serials, (std::set<std::string>{"7000", "7001", "7002", "7003"}));
    EXPECT_EQ(testing::ReadFile(state_), "7004\n");
}

TEST_F(CliGang, AFailingPartFailsAloneAndTheExitStatusSaysSo)
{
    // The middle part is too small for the image.
    const auto run = RunCli("--simulate CY8C21434,CY8C22113,CY8C21434 --log " + log_ + " load " + hex_ +
                            " program verify");
    EXPECT_EQ(run.exitCode, 1);
    const auto rows = SummaryRows(run.out);
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[1].substr(rows[1].size() - 2), "ok");
    EXPECT_NE(rows[2].find("program:failed verify:not run"), std::string::npos) << rows[2];
    EXPECT_EQ(rows[2].substr(rows[2].size() - 6), "failed");
    EXPECT_EQ(rows[3].substr(rows[3].size() - 2), "ok");
    EXPECT_NE(run.out.find("[0 sim-0] Data are equal"), std::string::npos);
    EXPECT_NE(run.out.find("[2 sim-2] Data are equal"), std::string::npos);
    EXPECT_EQ(Lines(testing::ReadFile(log_)).size(), 3u);
}

TEST_F(CliGang, TwoRunsAtOnceSharingAStateFileHandOutDisjointSerials)
{
    const std::string arguments = "--simulate CY8C21434,CY8C21434,CY8C21434 --serial 0x1F00:1:2:le --serial-state " +
                                  state_ + " --create-serial-state --log " + log_ + " load " + hex_ + " program";
    testing::CliRun first;
    testing::CliRun second;
    {
        std::jthread a([&] { first = RunCli(arguments); });
        std::jthread b([&] { second = RunCli(arguments); });
    }
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    std::multiset<std::string> serials;
    for (const auto& [bridge, serial] : LoggedSerials(testing::ReadFile(log_)))
        serials.insert(serial);
    EXPECT_EQ(serials, (std::multiset<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(testing::ReadFile(state_), "7\n");
}

struct RefusalCase {
    const char* name;
    const char* options; // {log}, {state} and {folder} are replaced
    bool protectedImage;
    const char* reason;
};

class CliGangRefusal : public CliGang, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CliGangRefusal, ComesBeforeAnythingIsWrittenOrANumberSpent)
{
    std::string options = GetParam().options;
    for (const auto& [key, value] : std::map<std::string, std::string>{{"{log}", log_},
                                                                       {"{state}", state_},
                                                                       {"{folder}", folder_.path().string()}}) {
        if (const auto at = options.find(key); at != std::string::npos)
            options.replace(at, key.size(), value);
    }
    const auto run = RunCli("--simulate CY8C21434,CY8C21434 " + options + " load " +
                            (GetParam().protectedImage ? protectedHex_ : hex_) + " program verify");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("bytes written"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(state_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliGangRefusal,
    ::testing::Values(
        RefusalCase{"LogInAFolderThatIsNot",
                    "--serial 0x100:1 --serial-state {state} --create-serial-state --log {folder}/none/log", false,
                    "vendrix-cli: cannot write the production log"},
        RefusalCase{"LogThatIsAFolder", "--serial 0x100:1 --serial-state {state} --create-serial-state --log {folder}",
                    false, "Is a directory"},
        RefusalCase{"SerialOutsideTheImage", "--serial 0x2000:1 --serial-state {state} --create-serial-state", false,
                    "lies outside the image's 8192 code bytes; nothing written"},
        RefusalCase{"SerialInAProtectedBlock", "--serial 0x100:1 --serial-state {state} --create-serial-state", true,
                    "lies in block 4, which the image protects; nothing written"},
        RefusalCase{"StateFileMisspelt", "--serial 0x100:1 --serial-state {state}", false,
                    "does not exist; give --create-serial-state to start it at FIRST"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* arguments;
    int exitCode;
    const char* err;
};

class CliGangUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliGangUsage, IsRefusedWithTheReason)
{
    const auto run = RunCli(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out;
    EXPECT_NE(run.err.find(GetParam().err), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliGangUsage,
    ::testing::Values(
        UsageCase{"--simulate CY8C21434 --device 0,0 identify", 2, "bridge 0 is named twice"},
        UsageCase{"--simulate CY8C21434 --device two identify", 2, "expected a bridge number"},
        UsageCase{"--simulate CY8C21434 --serial-state /tmp/x identify", 2, "--serial-state needs --serial"},
        UsageCase{"--simulate CY8C21434 --serial 1:1:9 identify", 2, "WIDTH must be 1 to 8 bytes"},
        UsageCase{"--simulate CY8C21434,CY8C21434 --trace /tmp/x identify", 2, "--trace follows one bridge"},
        UsageCase{"--simulate CY8C21434,CY8C21434 read save /tmp/x.hex", 2,
                  "save /tmp/x.hex: every bridge would save to this one file; put {bridge} or {serial} in its name"},
        UsageCase{"--simulate CY8C21434 read save /tmp/x-{serial}.hex", 2, "{serial} needs --serial"},
        UsageCase{"--simulate CY8C21434 --serial 0x10:1 read save /tmp/x-{serial}.hex program", 2,
                  "{serial} is known only after the first program"},
        UsageCase{"--simulate CY8C21434 --create-serial-state identify", 2,
                  "--create-serial-state needs --serial-state FILE"},
        UsageCase{"--simulate CY8C21434,CY8C99999 identify", 2, "unknown part 'CY8C99999'"},
        UsageCase{"--simulate CY8C21434,CY8C21434 --device 5 identify", 1, "no CH341A bridge at index 5 (2 found)"}));

TEST_F(CliGang, AReadOnlyStateFileIsRefusedNotReplaced)
{
    testing::WriteFile(state_, "300\n");
    std::filesystem::permissions(state_, std::filesystem::perms::owner_read);
    const auto run = RunCli("--simulate CY8C21434 --serial 0x100:1 --serial-state " + state_ + " load " + hex_ +
                            " program");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the serial state file " + state_ + " is read-only"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("bytes written"), std::string::npos) << run.out;
    EXPECT_EQ(testing::ReadFile(state_), "300\n");
}

TEST_F(CliGang, EachBridgeSavesItsOwnFile)
{
    const auto run = RunCli("--simulate CY8C21434,CY8C29466 --serial 0x100:40 --create-serial-state --serial-state " +
                            state_ + " load " + hex_ + " program read save " + folder_.file("part-{bridge}.hex") +
                            " save " + folder_.file("serial-{serial}.bin"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(testing::ReadFile(folder_.file("part-0.hex")), testing::ReadFile(folder_.file("part-1.hex")));
    // Each bridge read its own part: the 8K one and the 32K one.
    EXPECT_EQ(std::filesystem::file_size(folder_.file("serial-40.bin")) +
                  std::filesystem::file_size(folder_.file("serial-41.bin")),
              8192u + 32768u);
}

TEST(CliGangChoice, DeviceListPicksAmongTheSimulatedBridges)
{
    const auto run = RunCli("--simulate CY8C21434,CY8C29466,CY8C24794 --device 2,0 identify");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::multiset<std::string> lines;
    for (const auto& line : Lines(run.out.substr(0, run.out.find("\n\n"))))
        lines.insert(line);
    EXPECT_EQ(lines, (std::multiset<std::string>{"[0 sim-0] CY8C21434 (8K)", "[0 sim-0] Ready",
                                                 "[2 sim-2] CY8C24794 (16K)", "[2 sim-2] Ready"}));
    ASSERT_EQ(SummaryRows(run.out).size(), 3u);
    EXPECT_EQ(SummaryRows(run.out)[1].substr(0, 1), "2"); // in the order asked for
}

TEST(CliGangChoice, AWiringFaultGoesOnEverySimulatedBoard)
{
    const auto run = RunCli("--simulate CY8C21434,CY8C29466 --wiring-fault sdata-open identify");
    EXPECT_EQ(run.exitCode, 1);
    const auto rows = SummaryRows(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(" identify:failed "), std::string::npos) << rows[i];
        EXPECT_EQ(rows[i].substr(rows[i].size() - 6), "failed") << rows[i];
    }
}

TEST(CliGangChoice, OneBridgeWithSerialsKeepsThePlainOutput)
{
    ScratchFolder folder;
    const auto code = testing::DesignerCode(8192, 100);
    const auto unprotected = testing::EntriesFor(testing::DesignerBlockCodes(8, 128));
    testing::WriteFile(folder.file("f.hex"), testing::DesignerHex(code, unprotected, "\n"));
    const auto run = RunCli("--simulate CY8C21434 --serial 0x10:42:1 load " + folder.file("f.hex") + " program");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "8192 bytes loaded.");
    EXPECT_EQ(lines[1], "File contains Security Bits. ");
    EXPECT_EQ(lines[2], "Serial number 42");
    EXPECT_EQ(lines[3], "CY8C21434 (8K)");
    EXPECT_EQ(lines[4].rfind("8192 bytes written    (", 0), 0u);
}

TEST(CliGangChoice, WithoutABoardAllFindsNone)
{
    const auto run = RunCli("--device all identify");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no CH341A bridge found"), std::string::npos) << run.err;
}

} // namespace
} // namespace vendrix
