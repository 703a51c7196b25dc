// SPDX-License-Identifier: GPL-3.0-or-later
// A production line stopped at random moments, by Ctrl-C and by SIGKILL,
// with several bridges sharing one serial state file and one log: no number
// is handed out twice, the log holds only whole records, and every number
// taken is in it.

#include "cli_process.h"
#include "designer_files.h"
#include "image_test_support.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vendrix {
namespace {

using testing::ScratchFolder;

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Starts vendrix-cli with its output thrown away; the caller ends it.
pid_t StartCli(const std::string& arguments)
{
    std::vector<std::string> words = Words(arguments);
    words.insert(words.begin(), VENDRIX_CLI_PATH);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// How the log tells the fate of each number: its fates in order.
std::map<uint64_t, std::vector<std::string>> FatesInLog(const std::string& log)
{
    std::map<uint64_t, std::vector<std::string>> fates;
    const std::regex fields(R"re("record":"serial".*"serial":(\d+),"fate":"([a-z]+)")re");
    std::istringstream lines(log);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        EXPECT_TRUE(testing::IsJsonValue(line)) << "line " << number << " is no whole record: " << line;
        std::smatch m;
        if (std::regex_search(line, m, fields))
            fates[std::stoull(m[1])].push_back(m[2]);
    }
    return fates;
}

TEST(CliKilled, AtRandomMomentsLosesNoSerialAndLeavesNoBrokenRecord)
{
    ScratchFolder folder;
    const std::string hex = folder.file("firmware.hex");
    const std::string state = folder.file("serials");
    const std::string log = folder.file("production.log");
    testing::WriteFile(hex, testing::DesignerHex(testing::DesignerCode(8192, 1500),
                                                 testing::EntriesFor(testing::DesignerBlockCodes(8, 128)), "\n"));
    const std::string arguments = "--simulate CY8C21434,CY8C21434,CY8C21434 --serial 0x1F00:1000 --serial-state " +
                                  state + " --create-serial-state --log " + log + " load " + hex + " program verify";

    // A whole run sets the scale of the random moments.
    const auto start = std::chrono::steady_clock::now();
    const auto whole = testing::RunCli(arguments);
    ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
    const auto runTime = std::chrono::steady_clock::now() - start;

    std::mt19937 random(20261218);
    std::uniform_int_distribution<long> moment(0,
                                               std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t pid = StartCli(arguments);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, round % 2 == 0 ? SIGKILL : SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    // A last run logs what a killed run took and could not log.
    const auto last = testing::RunCli(arguments);
    ASSERT_EQ(last.exitCode, 0) << last.out << last.err;

    const std::string stateText = testing::ReadFile(state);
    ASSERT_TRUE(std::regex_match(stateText, std::regex(R"(\d+\n)"))) << stateText;
    const uint64_t next = std::stoull(stateText);
    const auto fates = FatesInLog(testing::ReadFile(log));
    for (uint64_t number = 1000; number < next; ++number) {
        const auto found = fates.find(number);
        ASSERT_NE(found, fates.end()) << "serial " << number << " was taken and is not in the log";
        const auto& steps = found->second;
        const auto count = [&](const char* fate) { return std::count(steps.begin(), steps.end(), fate); };
        // Taken by one bridge at most once; a number a killed run took before
        // it could finish logging it is logged as unused by the next run.
        EXPECT_LE(count("taken"), 1) << "serial " << number << " was handed out twice";
        EXPECT_TRUE(count("taken") == 1 || count("unused") > 0) << "serial " << number;
        EXPECT_LE(count("written"), 1) << "serial " << number << " went into two parts";
        if (count("unused") > 0) {
            EXPECT_EQ(count("written"), 0) << "serial " << number << " is in a part and logged unused";
        }
    }
    EXPECT_EQ(fates.rbegin()->first, next - 1);
}

} // namespace
} // namespace vendrix
