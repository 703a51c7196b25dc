// SPDX-License-Identifier: GPL-3.0-or-later
// Every command in turn on parts of each family, and the designer images on their parts.

#include "image/buffer_checksum.h"
#include "image/image_files.h"
#include "image/hex_text.h"
#include "designer_files.h"
#include "image_test_support.h"
#include "target/vectors.h"
#include "target_commands_fixture.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace vendrix {
namespace {

using sim::Protection;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// ---- Whole flows on a 1-, 2- and 4-bank part ----

struct FlowCase {
    const char* part;
    sim::D0Wiring wiring;
    bool supply3V3;
    sim::BusyEnd busyEnd;
};

class WholeFlow : public TargetCommands, public ::testing::WithParamInterface<FlowCase> {};

// Every family, both reset modes, both supplies, the shortest and the longest
// busy times: the fixture also fails the test if any flash was written with
// another CLOCK, DELAY or trim than documented, or a vector was sent too soon
// after a busy period.
TEST_P(WholeFlow, ProgramVerifyReadChecksumSecureThenReadStopsAtProtection)
{
    const FlowCase& c = GetParam();
    use(c.part, c.wiring, c.supply3V3, c.busyEnd);
    const int32_t flashBytes = part().part().flashSizeKB * 1024;
    auto image = PatternImage(flashBytes);
    const int32_t protectionBytes = flashBytes / 256;
    image->SecurityCount = protectionBytes;
    std::fill_n(image->SecurityBuffer.begin(), protectionBytes, uint8_t{0xFF});

    ASSERT_EQ(program(*image), TargetResult::Done) << status().statusText();
    EXPECT_THAT(status().statusLines(),
                ElementsAre(MatchesRegex(std::to_string(flashBytes) + " bytes written    \\([0-9]+\\.[0-9] s\\.\\)")));
    EXPECT_TRUE(std::equal(flash().begin(), flash().end(), image->CodeBuffer.begin()));
    EXPECT_EQ(programmer().BytesWritten, flashBytes);

    ASSERT_EQ(verify(*image), TargetResult::Done);
    EXPECT_THAT(status().statusLines(), ElementsAre(MatchesRegex("Data are equal    \\([0-9]+\\.[0-9] s\\.\\)")));

    auto readBack = std::make_unique<Image>();
    ASSERT_EQ(read(*readBack), TargetResult::Done);
    EXPECT_THAT(status().statusLines(),
                ElementsAre(MatchesRegex(std::to_string(flashBytes) + " bytes read    \\([0-9]+\\.[0-9] s\\.\\)")));
    ASSERT_EQ(readBack->CodeCount, flashBytes);
    EXPECT_TRUE(
        std::equal(readBack->CodeBuffer.begin(), readBack->CodeBuffer.begin() + flashBytes, image->CodeBuffer.begin()));
    EXPECT_EQ(status().listingLines().size(), static_cast<size_t>(flashBytes / 8));

    ASSERT_EQ(programmer().deviceChecksum(*image), TargetResult::Done);
    const std::string sum = HexText(BufferChecksum(*image), 4);
    EXPECT_THAT(status().statusLines(), ElementsAre("Device Checksum= 0x" + sum, "Buffer Checksum = 0x" + sum));

    ASSERT_EQ(programmer().secure(*image), TargetResult::Done);
    EXPECT_EQ(status().statusText(), "Device is protected.");
    for (int block = 0; block < flashBytes / 64; ++block)
        ASSERT_EQ(part().protection(block), Protection::W) << "block " << block;

    EXPECT_EQ(read(*readBack), TargetResult::Protected);
    EXPECT_THAT(status().statusLines(), ElementsAre("There are protected blocks.", "Process terminated."));
    EXPECT_EQ(readBack->CodeCount, flashBytes) << "the earlier read is kept";

    // The checksum still works on a protected part.
    ASSERT_EQ(programmer().deviceChecksum(*image), TargetResult::Done);
    EXPECT_EQ(status().statusLines()[0], "Device Checksum= 0x" + sum);
}

std::vector<FlowCase> EveryFamily()
{
    std::vector<FlowCase> all;
    for (const char* part : {"CY8C21123", "CY8C21434", "CY8C22113", "CY8C24423", "CY8C24123A", "CY8C24794", "CY8C24094",
                             "CY8C27443", "CY8C29466"})
        for (auto wiring : {sim::D0Wiring::Xres, sim::D0Wiring::SupplySwitch})
            for (bool v3 : {false, true})
                for (auto end : {sim::BusyEnd::Shortest, sim::BusyEnd::Longest})
                    all.push_back({part, wiring, v3, end});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Parts, WholeFlow, ::testing::ValuesIn(EveryFamily()), [](const auto& info) {
    const FlowCase& c = info.param;
    return std::string(c.part) + (c.wiring == sim::D0Wiring::Xres ? "_Xres" : "_PowerOn") +
           (c.supply3V3 ? "_3V3" : "_5V") + (c.busyEnd == sim::BusyEnd::Shortest ? "_Shortest" : "_Longest");
});

// The parts that answer IDs beyond the original 23 identify, program and
// verify with their families' vectors.
TEST_F(TargetCommands, LaterPartsIdentifyProgramAndVerify)
{
    for (const char* name : {"CY8C24123A", "CY8C24223A", "CY8C24423A", "CY8C24094", "CY8C24894", "CY8C24994"}) {
        SCOPED_TRACE(name);
        use(name);
        const int32_t flashBytes = part().part().flashSizeKB * 1024;
        auto image = PatternImage(flashBytes, static_cast<uint32_t>(flashBytes + part().part().partCode));
        ASSERT_EQ(program(*image), TargetResult::Done) << status().statusText();
        EXPECT_EQ(status().deviceName(), std::string(name) + " (" + std::to_string(flashBytes / 1024) + "K)");
        EXPECT_EQ(programmer().profile.ProgramBlockVector, &PROGRAM_BLOCK_CLK54);
        EXPECT_TRUE(std::equal(flash().begin(), flash().end(), image->CodeBuffer.begin()));
        EXPECT_EQ(verify(*image), TargetResult::Done);
    }
}

// A 32 KB Designer image whose last two blocks (the EEPROM) stay unprotected,
// loaded from `path`, goes onto its part and protects it block by block.
void ExpectDesignerImageOnItsPart(TargetCommands& t, const std::string& path, const std::string& checksum)
{
    t.use("CY8C29466");
    auto image = std::make_unique<Image>();
    StatusLog loadStatus;
    ASSERT_TRUE(LoadImageFile(path, *image, loadStatus).reachedEnd());
    ASSERT_EQ(image->CodeCount, 32768);
    ASSERT_EQ(t.program(*image), TargetResult::Done);
    ASSERT_EQ(t.verify(*image), TargetResult::Done);
    ASSERT_EQ(t.programmer().deviceChecksum(*image), TargetResult::Done);
    EXPECT_EQ(t.status().statusLines()[0], "Device Checksum= 0x" + checksum);
    ASSERT_EQ(t.programmer().secure(*image), TargetResult::Done);
    // The last protection byte is 0F: the last two blocks stay unprotected.
    EXPECT_EQ(t.part().protection(509), Protection::W);
    EXPECT_EQ(t.part().protection(510), Protection::U);
    EXPECT_EQ(t.part().protection(511), Protection::U);
}

TEST_F(TargetCommands, DesignerImageProgramsAndVerifiesOnItsPart)
{
    testing::ScratchFolder folder;
    const auto code = testing::DesignerCode(32768, 9000);
    const auto entries = testing::EntriesFor(testing::DesignerBlockCodes(32, 2));
    testing::WriteFile(folder.file("made.hex"), testing::DesignerHex(code, entries, "\n"));
    ExpectDesignerImageOnItsPart(*this, folder.file("made.hex"), HexText(testing::CodeSum(code), 4));
}

TEST_F(TargetCommands, SampleImageProgramsAndVerifiesOnItsPart)
{
    VENDRIX_SKIP_WITHOUT_SAMPLES();
    ExpectDesignerImageOnItsPart(*this, std::string(VENDRIX_SAMPLES_DIR) + "/CY8C29466-Inclinometer.hex", "BB0B");
}

} // namespace
} // namespace vendrix
