// SPDX-License-Identifier: GPL-3.0-or-later
// The production log: each record is one valid JSON line, lines from many
// writers never mix, and a log that cannot be written says why.

#include "cli/production_log.h"
#include "common/version.h"
#include "image_test_support.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/resource.h>
#include <sstream>
#include <thread>

namespace vendrix::cli {
namespace {

using testing::IsJsonValue;
using testing::ScratchFolder;

TEST(JsonCheckItself, TellsValidFromBroken)
{
    for (const char* good : {R"({"a":[1,-2.5e3,"x\"\u00e9"],"b":null,"c":true})", "[]", "{}", "0.125"})
        EXPECT_TRUE(IsJsonValue(good)) << good;
    for (const char* bad :
         {R"({"a":1,})", R"({"a" 1})", "{\"a\":\"\x01\"}", "01", R"({"a":1}{"b":2})", "", R"({"a":"\q"})"})
        EXPECT_FALSE(IsJsonValue(bad)) << bad;
}

RunRecord AwkwardRecord()
{
    RunRecord r;
    r.time = "2026-12-17T08:47:22.123Z";
    r.bridgeIndex = 3;
    r.bridgePort = "1-1.4";
    r.part = "<01010101> (16K)";
    r.siliconId = "0x0055";
    r.supply3V3 = true;
    r.powerOnReset = true;
    r.commands = {{"load", "ok"}, {"program", "failed"}, {"verify", "not run"}};
    r.imageChecksum = "0x1234";
    r.serial = 18446744073709551615ull;
    r.serialFate = "failed";
    r.result = "failed";
    r.seconds = 12.5;
    return r;
}

TEST(RunRecordLine, IsOneJsonObjectWithEveryField)
{
    const std::string line = RunRecordJson(AwkwardRecord());
    EXPECT_TRUE(IsJsonValue(line)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::string expected =
        R"j({"time":"2026-12-17T08:47:22.123Z","record":"run","tool":"vendrix-cli","version":")j" +
        std::string(kVersion) +
        R"j(","bridge":{"index":3,"port":"1-1.4"},"part":"<01010101> (16K)","silicon_id":"0x0055",)j"
        R"j("supply":"3.3V","reset":"power-on","commands":[{"command":"load","result":"ok"},)j"
        R"j({"command":"program","result":"failed"},{"command":"verify","result":"not run"}],)j"
        R"j("device_checksum":null,"image_checksum":"0x1234","serial":18446744073709551615,)j"
        R"j("serial_fate":"failed","result":"failed","duration_s":12.500})j";
    EXPECT_EQ(line, expected);
}

TEST(SerialRecordLine, NamesTheBridgeOrNoneForANumberAnEarlierRunLeft)
{
    SerialRecord r;
    r.time = "2026-12-17T08:47:22.123Z";
    r.bridgeIndex = 2;
    r.bridgePort = "1-1.3";
    r.part = "CY8C21434 (8K)";
    r.siliconId = "0x0038";
    r.serial = 7001;
    r.fate = "taken";
    const std::string head =
        R"j({"time":"2026-12-17T08:47:22.123Z","record":"serial","tool":"vendrix-cli","version":")j" +
        std::string(kVersion) + "\",";
    EXPECT_EQ(SerialRecordJson(r), head + R"j("bridge":{"index":2,"port":"1-1.3"},"part":"CY8C21434 (8K)",)j"
                                          R"j("silicon_id":"0x0038","serial":7001,"fate":"taken"})j");
    SerialRecord unused;
    unused.time = r.time;
    unused.serial = 7000;
    unused.fate = "unused";
    EXPECT_EQ(SerialRecordJson(unused),
              head + R"j("bridge":null,"part":null,"silicon_id":null,"serial":7000,"fate":"unused"})j");
    EXPECT_TRUE(IsJsonValue(SerialRecordJson(unused)));
}

TEST(RunRecordLine, EscapesWhatJsonNeedsEscaped)
{
    RunRecord r = AwkwardRecord();
    r.bridgePort = "a\"b\\c\nd\te\x01";
    const std::string line = RunRecordJson(r);
    EXPECT_TRUE(IsJsonValue(line)) << line;
    EXPECT_NE(line.find(R"("port":"a\"b\\c\nd\te\u0001")"), std::string::npos) << line;
}

TEST(RunRecordTime, IsIso8601Utc)
{
    EXPECT_TRUE(std::regex_match(IsoUtcNow(), std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\dZ)")))
        << IsoUtcNow();
}

TEST(ProductionLogFile, LinesOfManyWritersNeverMix)
{
    // Each writer stands for a bridge thread or another run with the log open.
    ScratchFolder folder;
    const std::string path = folder.file("production.log");
    constexpr int kWriters = 6;
    constexpr int kLines = 50;
    {
        std::vector<std::jthread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                std::string error;
                auto log = ProductionLog::open(path, error);
                ASSERT_TRUE(log) << error;
                RunRecord r = AwkwardRecord();
                r.bridgePort = std::string(2000, static_cast<char>('a' + w)); // long lines tear first
                for (int i = 0; i < kLines; ++i) {
                    r.bridgeIndex = static_cast<size_t>(i);
                    EXPECT_TRUE(log->append(RunRecordJson(r), error)) << error;
                }
            });
        }
    }
    std::istringstream lines(testing::ReadFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_TRUE(IsJsonValue(line)) << "line " << count;
        const auto port = line.find("\"port\":\"");
        ASSERT_NE(port, std::string::npos);
        const char writer = line[port + 8];
        EXPECT_EQ(line.find(std::string(2000, writer)), port + 8) << "line " << count << " mixes writers";
    }
    EXPECT_EQ(count, kWriters * kLines);
}

TEST(ProductionLogFile, AppendsToWhatIsThere)
{
    ScratchFolder folder;
    const std::string path = folder.file("production.log");
    testing::WriteFile(path, "{\"earlier\":1}\n");
    std::string error;
    auto log = ProductionLog::open(path, error);
    ASSERT_TRUE(log) << error;
    ASSERT_TRUE(log->append("{\"later\":2}", error)) << error;
    EXPECT_EQ(testing::ReadFile(path), "{\"earlier\":1}\n{\"later\":2}\n");
}

// A disk that fills up half way through a line: the file size limit cuts the
// write short as a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN); // a short write, not a killed process
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST(ProductionLogFile, ALineThatDoesNotFitLeavesNoPieceBehind)
{
    ScratchFolder folder;
    const std::string path = folder.file("production.log");
    const std::string earlier = "{\"earlier\":1}\n";
    testing::WriteFile(path, earlier);
    std::string error;
    auto log = ProductionLog::open(path, error);
    ASSERT_TRUE(log) << error;
    {
        FileSizeLimit limit(earlier.size() + 100);
        EXPECT_FALSE(log->append(RunRecordJson(AwkwardRecord()), error));
    }
    EXPECT_NE(error.find("cannot write the production log " + path), std::string::npos) << error;
    EXPECT_EQ(testing::ReadFile(path), earlier);
    // Room again: the next record is whole, on its own line.
    ASSERT_TRUE(log->append("{\"later\":2}", error)) << error;
    EXPECT_EQ(testing::ReadFile(path), earlier + "{\"later\":2}\n");
}

TEST(ProductionLogFile, ABrokenLastLineIsEndedAndSaidSo)
{
    ScratchFolder folder;
    const std::string path = folder.file("production.log");
    const std::string broken = "{\"earlier\":1}\n{\"time\":\"2026-12-17T08:47:22.123Z\",\"comm";
    testing::WriteFile(path, broken);
    std::string error;
    auto log = ProductionLog::open(path, error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->repairNotice(),
              "the production log " + path + " ended in a broken line; new records start on the next line");
    ASSERT_TRUE(log->append("{\"later\":2}", error)) << error;
    EXPECT_EQ(testing::ReadFile(path), broken + "\n{\"later\":2}\n");
    // A log that ends whole is left as it is.
    EXPECT_EQ(ProductionLog::open(path, error)->repairNotice(), "");
}

TEST(ProductionLogFile, ThatCannotBeWrittenSaysWhy)
{
    ScratchFolder folder;
    std::string error;
    EXPECT_FALSE(ProductionLog::open(folder.file("missing/production.log"), error));
    EXPECT_EQ(error, "cannot write the production log " + folder.file("missing/production.log") +
                         ": No such file or directory");
    EXPECT_FALSE(ProductionLog::open(folder.path().string(), error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

} // namespace
} // namespace vendrix::cli
