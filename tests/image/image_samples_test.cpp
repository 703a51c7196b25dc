// SPDX-License-Identifier: GPL-3.0-or-later
// PSoC Designer files: images and protection listings, some with CR LF and
// some with LF line ends. The tests make their own in the Designer layout;
// the real files of the samples folder are checked too where it exists.

#include "common/status_log.h"
#include "image/buffer_checksum.h"
#include "image/image_files.h"
#include "image/intel_hex.h"
#include "designer_files.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cctype>

namespace vendrix {
namespace {

using testing::ProtectionOf;

std::string SamplePath(const std::string& name) { return std::string(VENDRIX_SAMPLES_DIR) + "/" + name; }

// All W, except where the part's EEPROM blocks were left unprotected.
std::vector<uint8_t> AllW(int entries, uint8_t lastEntry = 0xFF)
{
    std::vector<uint8_t> bytes(entries, 0xFF);
    bytes.back() = lastEntry;
    return bytes;
}

struct Sample {
    const char* file;
    int32_t codeCount;
    std::vector<uint8_t> protection;
    int checksum;              // -1: no code
    std::string contents = {}; // made by the test; empty: the file of the samples folder
};

class Samples : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override
    {
        if (GetParam().contents.empty()) {
            VENDRIX_SKIP_WITHOUT_SAMPLES();
            path = SamplePath(GetParam().file);
        } else {
            path = made.file(GetParam().file);
            testing::WriteFile(path, GetParam().contents);
        }
        outcome = LoadImageFile(path, *image, status);
    }
    testing::ScratchFolder made;
    std::string path;
    std::unique_ptr<Image> image = std::make_unique<Image>();
    StatusLog status;
    LoadOutcome outcome;
};

TEST_P(Samples, LoadWithoutWarning)
{
    ASSERT_TRUE(outcome.reachedEnd());
    EXPECT_EQ(status.statusLines(), (std::vector<std::string>{std::to_string(GetParam().codeCount) + " bytes loaded.",
                                                              "File contains Security Bits. "}));
    EXPECT_EQ(ProtectionOf(*image), GetParam().protection);
    if (GetParam().checksum >= 0) {
        EXPECT_EQ(BufferChecksum(*image), GetParam().checksum);
    }
}

// Ours are upper case apart from the end record, and end lines with CR LF.
std::string Normalized(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != '\r')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

TEST_P(Samples, WriteBackAsTheSameIntelHex)
{
    const std::string original = testing::ReadFile(path);
    if (std::string(GetParam().file).ends_with(".hex")) {
        EXPECT_EQ(Normalized(WriteIntelHex(*image)), Normalized(original));
    }

    // Whatever the sample's format, its image survives a trip through Intel HEX.
    testing::ScratchFolder folder;
    ASSERT_EQ(SaveImageFile(folder.file("copy.hex"), 0, *image, status).status, SaveStatus::Saved);
    auto copy = std::make_unique<Image>();
    ASSERT_TRUE(LoadImageFile(folder.file("copy.hex"), *copy, status).reachedEnd());
    EXPECT_EQ(testing::CodeOf(*copy), testing::CodeOf(*image));
    EXPECT_EQ(ProtectionOf(*copy), GetParam().protection);
}

std::string SampleName(const ::testing::TestParamInfo<Sample>& info)
{
    std::string name = info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Image, Samples,
                         ::testing::Values(Sample{"CY8C24423-SerialTest1.hex", 4096, AllW(64), 0xA505},
                                           Sample{"CY8C29466-Inclinometer.hex", 32768, AllW(128, 0x0F), 0xBB0B},
                                           Sample{"CY8C29466-Inclinometer-flashsecurity.txt", 0, AllW(128, 0x0F), -1},
                                           Sample{"CY8C24423-SerialTest1-flashsecurity.txt", 0, AllW(16), -1},
                                           Sample{"CY8C21434-capsense0-flashsecurity.txt", 0, AllW(32), -1},
                                           Sample{"CY8C21434-PSoc_101_LedBlinking-flashsecurity.txt", 0, AllW(32), -1},
                                           Sample{"CY8C27443-weather_station-flashsecurity.txt", 0, AllW(64), -1}),
                         SampleName);

// Ours, in the same layout: the part sizes of the real ones and a few more.
using testing::DesignerBlockCodes;
using testing::EntriesFor;

Sample DesignerHexSample(const char* file, int flashKB, int unprotectedTail, const std::string& eol)
{
    const auto code = testing::DesignerCode(flashKB * 1024, flashKB * 300);
    const auto entries = EntriesFor(DesignerBlockCodes(flashKB, unprotectedTail));
    return {file, flashKB * 1024, testing::PaddedEntries(entries), testing::CodeSum(code),
            testing::DesignerHex(code, entries, eol)};
}

Sample DesignerListingSample(const char* file, int flashKB, int unprotectedTail, const std::string& eol)
{
    const auto codes = DesignerBlockCodes(flashKB, unprotectedTail);
    return {file, 0, EntriesFor(codes), -1, testing::DesignerSecurityListing(codes, eol)};
}

INSTANTIATE_TEST_SUITE_P(DesignerLayout, Samples,
                         ::testing::Values(DesignerHexSample("part4k_crlf.hex", 4, 0, "\r\n"),
                                           DesignerHexSample("part32k_lf.hex", 32, 2, "\n"),
                                           DesignerHexSample("part8k_lf.hex", 8, 0, "\n"),
                                           DesignerHexSample("part16k_crlf.hex", 16, 5, "\r\n"),
                                           DesignerListingSample("part32k_lf.txt", 32, 2, "\n"),
                                           DesignerListingSample("part4k_crlf.txt", 4, 0, "\r\n"),
                                           DesignerListingSample("part8k_crlf.txt", 8, 0, "\r\n"),
                                           DesignerListingSample("part16k_lf.txt", 16, 3, "\n")),
                         SampleName);

} // namespace
} // namespace vendrix
