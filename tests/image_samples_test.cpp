// The PSoC Designer files of the samples folder: real images and protection
// listings, some with CR LF and some with LF line ends.

#include "common/status_log.h"
#include "image/buffer_checksum.h"
#include "image/image_files.h"
#include "image/intel_hex.h"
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
    int checksum;   // -1: no code
};

class Samples : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override
    {
        outcome = LoadImageFile(SamplePath(GetParam().file), *image, status);
    }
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
    const std::string original = testing::ReadFile(SamplePath(GetParam().file));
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

INSTANTIATE_TEST_SUITE_P(
    Image, Samples,
    ::testing::Values(Sample{"CY8C24423-SerialTest1.hex", 4096, AllW(64), 0xA505},
                      Sample{"CY8C29466-Inclinometer.hex", 32768, AllW(128, 0x0F), 0xBB0B},
                      Sample{"CY8C29466-Inclinometer-flashsecurity.txt", 0, AllW(128, 0x0F), -1},
                      Sample{"CY8C24423-SerialTest1-flashsecurity.txt", 0, AllW(16), -1},
                      Sample{"CY8C21434-capsense0-flashsecurity.txt", 0, AllW(32), -1},
                      Sample{"CY8C21434-PSoc_101_LedBlinking-flashsecurity.txt", 0, AllW(32), -1},
                      Sample{"CY8C27443-weather_station-flashsecurity.txt", 0, AllW(64), -1}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace vendrix
