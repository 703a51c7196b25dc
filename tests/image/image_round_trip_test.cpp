// SPDX-License-Identifier: GPL-3.0-or-later
// Save and load again through the files, for every format at the sizes that
// matter: nothing, one byte, around one 64-byte record, and whole parts.

#include "common/status_log.h"
#include "image/file_format.h"
#include "image/image_files.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vendrix {
namespace {

using testing::CodeOf;
using testing::ImageWith;
using testing::ProtectionOf;

// The parts of an image that survive a save under this extension; a part not carried must come
// back empty.
struct Format {
    const char* extension;
    bool carriesCode;
    bool carriesProtection;
};

const Format kFormats[] = {{".rom", true, false}, {".hex", true, true}, {".bin", true, false}, {".txt", false, true}};

// The parameters are the format, the code byte count and the protection entry count, in the order
// Combine and the name generator use.
class RoundTrip : public ::testing::TestWithParam<std::tuple<Format, int32_t, int32_t>> {};

TEST_P(RoundTrip, GivesBackWhatTheFormatCarries)
{
    const auto [format, codeCount, securityCount] = GetParam();
    const auto code = testing::RandomBytes(codeCount, 11 + codeCount);
    const auto protection = testing::RandomBytes(securityCount, 5 + securityCount);
    testing::ScratchFolder folder;
    StatusLog status;
    const std::string path = folder.file(std::string("image") + format.extension);

    ASSERT_EQ(SaveImageFile(path, 0, *ImageWith(code, protection), status).status, SaveStatus::Saved);
    // Loading into a fresh image means whatever it holds afterwards came from the file.
    auto loaded = std::make_unique<Image>();
    const LoadOutcome outcome = LoadImageFile(path, *loaded, status);

    // For example, ".bin" saved with 64 code bytes and 128 entries must give back 64 bytes and no
    // entries.
    const auto expectedCode = format.carriesCode ? code : std::vector<uint8_t>{};
    const auto expectedProtection = format.carriesProtection ? protection : std::vector<uint8_t>{};
    // The written file decides this, not the counts: an empty one loads as NoData, so the checks
    // for Loaded below cannot apply.
    if (testing::ReadFile(path).empty()) {
        EXPECT_TRUE(expectedCode.empty());
        EXPECT_EQ(outcome.status, LoadStatus::NoData);
        return;
    }
    EXPECT_EQ(outcome.status, LoadStatus::Loaded);
    EXPECT_EQ(CodeOf(*loaded), expectedCode);
    EXPECT_EQ(ProtectionOf(*loaded), expectedProtection);
    // The count covers code only, so ".txt" expects "0 bytes loaded." Save and load share the log,
    // so this also requires that a successful save adds no line.
    EXPECT_EQ(status.statusLines().at(0), std::to_string(expectedCode.size()) + " bytes loaded.");
    EXPECT_EQ(status.statusLines().size(), expectedProtection.empty() ? 1u : 2u) << "no warning expected";
}

INSTANTIATE_TEST_SUITE_P(Image, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(0, 1, 63, 64, 65, 16384, 32768),
                                            ::testing::Values(0, 1, 128)),
                         [](const auto& info) {
                             // Test names may not contain a dot, so + 1 skips it: ".hex", 64 and
                             // 128 give "hex_64bytes_128entries".
                             return std::string(std::get<0>(info.param).extension + 1) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bytes_" +
                                    std::to_string(std::get<2>(info.param)) + "entries";
                         });

} // namespace
} // namespace vendrix
