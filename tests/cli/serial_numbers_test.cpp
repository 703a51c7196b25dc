// SPDX-License-Identifier: GPL-3.0-or-later
// Serial numbers: the --serial text, where a number may go, its bytes in the
// image, and the counter that never hands out a number twice.

#include "cli/serial_numbers.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

namespace vendrix::cli {
namespace {

using testing::ScratchFolder;

struct SpecCase {
    const char* text;
    bool ok;
    uint32_t address;
    uint64_t first;
    int width;
    bool littleEndian;
};

SpecCase Bad(const char* text) { return {text, false, 0, 0, 0, false}; }

class SerialSpecText : public ::testing::TestWithParam<SpecCase> {};

TEST_P(SerialSpecText, ParsesOrSaysWhy)
{
    const SpecCase& c = GetParam();
    std::string error;
    const auto spec = ParseSerialSpec(c.text, error);
    ASSERT_EQ(spec.has_value(), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(spec->address, c.address);
    EXPECT_EQ(spec->first, c.first);
    EXPECT_EQ(spec->width, c.width);
    EXPECT_EQ(spec->littleEndian, c.littleEndian);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialSpecText,
                         ::testing::Values(SpecCase{"0x1F00:1000", true, 0x1F00, 1000, 4, false},
                                           SpecCase{"256:0x10:2", true, 256, 16, 2, false},
                                           SpecCase{"0x100:7:3:le", true, 0x100, 7, 3, true},
                                           SpecCase{"0x100:7:8:be", true, 0x100, 7, 8, false},
                                           SpecCase{"0x100:255:1", true, 0x100, 255, 1, false}, Bad("0x100"),
                                           Bad("0x100:1:2:le:x"), Bad("zz:1"), Bad("0x100:"), Bad("0x100:1:0"),
                                           Bad("0x100:1:9"), Bad("0x100:1:4:middle"), Bad("0x100:256:1"),
                                           Bad("0x100:-1"), Bad("0x7FFFFFFF:1")));

Image ImageOfBlocks(int bytes, std::vector<uint8_t> protection = {})
{
    Image image;
    image.CodeCount = bytes;
    std::copy(protection.begin(), protection.end(), image.SecurityBuffer.begin());
    image.SecurityCount = static_cast<int32_t>(protection.size());
    return image;
}

struct PlaceCase {
    const char* name;
    uint32_t address;
    int width;
    std::vector<uint8_t> protection; // four blocks a byte, lowest block lowest
    const char* problem;             // part of the message, "" when the place is fine
};

class SerialPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SerialPlace, IsRefusedOutsideTheImageOrInAProtectedBlock)
{
    const PlaceCase& c = GetParam();
    const Image image = ImageOfBlocks(1024, c.protection); // 16 blocks
    SerialSpec spec;
    spec.address = c.address;
    spec.width = c.width;
    const std::string problem = SerialPlaceProblem(spec, image);
    if (std::string(c.problem).empty())
        EXPECT_EQ(problem, "");
    else
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialPlace,
    ::testing::Values(PlaceCase{"LastBytesOfTheImage", 1020, 4, {}, ""},
                      PlaceCase{"OneByteBeyond", 1021, 4, {}, "outside the image's 1024 code bytes"},
                      PlaceCase{"WhollyBeyond", 4096, 1, {}, "outside"},
                      PlaceCase{"UnprotectedBlocks", 64, 4, {0x00, 0x00, 0x00, 0x00}, ""},
                      // block 1 write protected (W = 3 in bits 2..3)
                      PlaceCase{"WriteProtectedBlock", 64, 4, {0x0C}, "lies in block 1, which the image protects"},
                      PlaceCase{"FactoryBlock", 64, 4, {0x04}, "block 1"},
                      // the number starts in unprotected block 0 and runs into protected block 1
                      PlaceCase{"RunsIntoAProtectedBlock", 62, 4, {0x08}, "block 1"},
                      PlaceCase{"NextToAProtectedBlock", 0, 64, {0x0C}, ""},
                      // a block beyond the protection data is unprotected
                      PlaceCase{"BeyondTheProtectionData", 512, 4, {0xFF}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialBytes, FollowTheByteOrderAndWidth)
{
    Image image = ImageOfBlocks(64);
    image.CodeBuffer.fill(0xEE);
    SerialSpec spec;
    spec.address = 8;
    spec.width = 3;
    WriteSerial(spec, 0x123456, image);
    EXPECT_EQ(std::vector<uint8_t>(image.CodeBuffer.begin() + 7, image.CodeBuffer.begin() + 12),
              (std::vector<uint8_t>{0xEE, 0x12, 0x34, 0x56, 0xEE}));
    spec.littleEndian = true;
    WriteSerial(spec, 0x123456, image);
    EXPECT_EQ(std::vector<uint8_t>(image.CodeBuffer.begin() + 7, image.CodeBuffer.begin() + 12),
              (std::vector<uint8_t>{0xEE, 0x56, 0x34, 0x12, 0xEE}));
}

SerialSpec Spec(uint64_t first, int width = 4)
{
    SerialSpec spec;
    spec.first = first;
    spec.width = width;
    return spec;
}

uint64_t Take(SerialCounter& counter)
{
    uint64_t number = 0;
    std::string error;
    EXPECT_TRUE(counter.take(number, error)) << error;
    return number;
}

TEST(SerialCounterWithoutStateFile, CountsUpUntilTheWidthIsUsedUp)
{
    SerialCounter counter(Spec(254, 1), "");
    EXPECT_EQ(Take(counter), 254u);
    EXPECT_EQ(Take(counter), 255u);
    uint64_t number = 0;
    std::string error;
    EXPECT_FALSE(counter.take(number, error));
    EXPECT_NE(error.find("used up"), std::string::npos);
}

TEST(SerialStateFile, CarriesTheNextNumberToTheNextRun)
{
    ScratchFolder folder;
    const std::string state = folder.file("serials");
    {
        SerialCounter first(Spec(100), state, true);
        EXPECT_EQ(Take(first), 100u);
        EXPECT_EQ(Take(first), 101u);
    }
    // A later run (or one after a crash) goes on where the file says.
    SerialCounter second(Spec(100), state);
    EXPECT_EQ(Take(second), 102u);
    EXPECT_EQ(testing::ReadFile(state), "103\n");
    // A FIRST above the numbers spent starts there; one below is never reused.
    SerialCounter higher(Spec(500), state);
    EXPECT_EQ(Take(higher), 500u);
    SerialCounter lower(Spec(1), state);
    EXPECT_EQ(Take(lower), 501u);
    // Only the state file and its lock file are left behind.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"serials", "serials.lock"}));
}

TEST(SerialStateFile, ThatCannotBeTrustedIsNotGuessedAt)
{
    ScratchFolder folder;
    for (const char* content : {"", "abc\n", "12x\n", "-5\n", "5\nunlogged x\n", "5\n6\n"}) {
        const std::string state = folder.file("serials");
        testing::WriteFile(state, content);
        SerialCounter counter(Spec(1), state);
        uint64_t number = 0;
        std::string error;
        EXPECT_FALSE(counter.take(number, error)) << "content '" << content << "'";
        EXPECT_NE(error.find("mend or remove it"), std::string::npos) << error;
        EXPECT_EQ(testing::ReadFile(state), content);
    }
    SerialCounter unwritable(Spec(1), folder.file("no-such-folder/serials"));
    uint64_t number = 0;
    std::string error;
    EXPECT_FALSE(unwritable.take(number, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// A state file is never started again behind the user's back: a misspelt
// name would hand out the numbers of FIRST a second time.
struct StateFileCase {
    const char* name;
    bool exists;
    bool readOnly;
    bool create;
    const char* problem; // empty: numbers are taken
};

class SerialStateFileKinds : public ::testing::TestWithParam<StateFileCase> {};

TEST_P(SerialStateFileKinds, AreUsedOrRefusedWithTheReason)
{
    const StateFileCase c = GetParam();
    ScratchFolder folder;
    const std::string state = folder.file("serials");
    if (c.exists)
        testing::WriteFile(state, "42\n");
    if (c.readOnly)
        std::filesystem::permissions(state, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    SerialCounter counter(Spec(7), state, c.create);
    uint64_t number = 0;
    std::string error;
    const bool taken = counter.take(number, error);
    EXPECT_EQ(counter.stateFileProblem().find(c.problem) != std::string::npos, true) << counter.stateFileProblem();
    if (std::string(c.problem).empty()) {
        EXPECT_TRUE(taken) << error;
        EXPECT_EQ(number, c.exists ? 42u : 7u);
        return;
    }
    EXPECT_FALSE(taken);
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::exists(state), c.exists);
    if (c.exists) {
        EXPECT_EQ(testing::ReadFile(state), "42\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialStateFileKinds,
                         ::testing::Values(StateFileCase{"Existing", true, false, false, ""},
                                           StateFileCase{"ExistingWithCreate", true, false, true, ""},
                                           StateFileCase{"MissingWithCreate", false, false, true, ""},
                                           StateFileCase{"Missing", false, false, false,
                                                         "does not exist; give --create-serial-state"},
                                           StateFileCase{"ReadOnly", true, true, false, "is read-only"},
                                           StateFileCase{"ReadOnlyWithCreate", true, true, true, "is read-only"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run killed between taking a number and logging it: the state file keeps
// the number marked until a run with a log records it as never used.
TEST(SerialStateFile, ANumberNotLoggedIsLoggedByTheNextRun)
{
    ScratchFolder folder;
    const std::string state = folder.file("serials");
    std::vector<std::pair<uint64_t, bool>> logged; // number, taken by an earlier run
    const SerialTakenRecorder failing = [](uint64_t, bool, std::string& error) {
        error = "no room";
        return false;
    };
    const SerialTakenRecorder logging = [&](uint64_t n, bool earlierRun, std::string&) {
        logged.emplace_back(n, earlierRun);
        return true;
    };
    uint64_t number = 0;
    std::string error;
    SerialCounter first(Spec(10), state, true);
    EXPECT_FALSE(first.take(number, error, failing));
    EXPECT_EQ(error, "no room");
    EXPECT_EQ(testing::ReadFile(state), "11\nunlogged 10\n");
    // Without a log the mark stays for a run that has one.
    SerialCounter unlogged(Spec(10), state);
    EXPECT_EQ(Take(unlogged), 11u);
    EXPECT_EQ(testing::ReadFile(state), "12\nunlogged 10\n");

    SerialCounter next(Spec(10), state);
    ASSERT_TRUE(next.take(number, error, logging)) << error;
    EXPECT_EQ(number, 12u);
    EXPECT_EQ(logged, (std::vector<std::pair<uint64_t, bool>>{{10, true}, {12, false}}));
    EXPECT_EQ(testing::ReadFile(state), "13\n");
}

TEST(SerialStateFile, SharedByCountersOnManyThreadsHandsOutEachNumberOnce)
{
    // Each counter stands for a run of its own, as another process would be.
    ScratchFolder folder;
    const std::string state = folder.file("serials");
    constexpr int kRuns = 6;
    constexpr int kTakes = 20;
    std::vector<std::vector<uint64_t>> taken(kRuns);
    {
        std::vector<std::jthread> runs;
        for (int r = 0; r < kRuns; ++r) {
            runs.emplace_back([&, r] {
                SerialCounter counter(Spec(1000), state, true);
                for (int i = 0; i < kTakes; ++i)
                    taken[r].push_back(Take(counter));
            });
        }
    }
    std::set<uint64_t> all;
    for (const auto& numbers : taken)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(all.size(), size_t{kRuns * kTakes});
    EXPECT_EQ(*all.begin(), 1000u);
    EXPECT_EQ(*all.rbegin(), 1000u + kRuns * kTakes - 1);
    EXPECT_EQ(testing::ReadFile(state), std::to_string(1000 + kRuns * kTakes) + "\n");
}

} // namespace
} // namespace vendrix::cli
