// SPDX-License-Identifier: GPL-3.0-or-later
// Parts files: each line read or refused with its reason and number, the
// parts laid over the built-in table, and an added part that works end to
// end on the simulated programmer.

#include "image_test_support.h"
#include "target/parts_file.h"
#include "target_commands_fixture.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

struct LineCase {
    const char* line;
    const char* refusal; // empty: read
};

class PartsFileLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PartsFileLine, IsReadOrRefusedWithItsReason)
{
    const auto content = ParsePartsFile(std::string("# a comment\n\n") + GetParam().line, "parts", DeviceTable());
    const std::string refusal = GetParam().refusal;
    if (refusal.empty()) {
        EXPECT_EQ(content.refusals, std::vector<std::string>{});
        EXPECT_EQ(content.parts.size(), 1u);
        return;
    }
    EXPECT_TRUE(content.parts.empty());
    ASSERT_EQ(content.refusals.size(), 1u);
    EXPECT_EQ(content.refusals[0], "parts:3: " + refusal + "; line ignored");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartsFileLine,
    ::testing::Values(
        LineCase{"CY8C21999 id=0x7E flash=8K vectors=CY8C21434", ""},
        LineCase{"cy8c21999 id=126 flash=8 banks=1 checksum=128 program-clock=54 secure-clock=54  # hex or not", ""},
        LineCase{"CY8C21434 id=0x38 flash=8K vectors=CY8C21434", ""}, // a built-in part, changed
        LineCase{"CY8C21999 id=0x7E flash=8K", "name the vectors: vectors=PART, or checksum=, program-clock= and "
                                               "secure-clock="},
        LineCase{"CY8C21999 id=0x7E flash=8K checksum=128 program-clock=54", "name the vectors: vectors=PART, or "
                                                                             "checksum=, program-clock= and "
                                                                             "secure-clock="},
        LineCase{"CY8C21999 id=0x38 flash=8K vectors=CY8C21434", "silicon ID 0x38 is the CY8C21434's"},
        LineCase{"CY8C21999 id=0x17E flash=8K vectors=CY8C21434", "id=0x17E is no silicon ID byte (0x00 to 0xFF)"},
        LineCase{"CY8C21999 flash=8K vectors=CY8C21434", "id= is missing"},
        LineCase{"CY8C21999 id=0x7E vectors=CY8C21434", "flash= is missing"},
        LineCase{"CY8C21999 id=0x7E flash=12K vectors=CY8C21434", "flash=12K is not 2K, 4K, 8K, 16K or 32K"},
        LineCase{"CY8C21999 id=0x7E flash=32K banks=1 vectors=CY8C29466", "a bank holds at most 256 blocks (16K)"},
        LineCase{"CY8C21999 id=0x7E flash=8K banks=3 vectors=CY8C21434", "banks=3 is not 1, 2 or 4"},
        LineCase{"CY8C21999 id=0x7E flash=8K vectors=CY8C99999", "vectors=CY8C99999 is no built-in part"},
        LineCase{"CY8C21999 id=0x7E flash=8K vectors=CY8C21434 checksum=100", "checksum=100 is not 32, 64, 128 or 256"},
        LineCase{"CY8C21999 id=0x7E flash=8K vectors=CY8C21434 program-clock=20", "program-clock=20 is not 15 or 54"},
        LineCase{"CY8C21999 id=0x7E flash=8K vectors=CY8C21434 colour=red", "unknown key colour"},
        LineCase{"CY8C21999 id=0x7E id=0x7F flash=8K vectors=CY8C21434", "id is given twice"},
        LineCase{"CY8C21999 0x7E flash=8K vectors=CY8C21434", "'0x7E' is not KEY=VALUE"},
        LineCase{"CY8C/21999 id=0x7E flash=8K vectors=CY8C21434", "'CY8C/21999' is no part name (letters, digits "
                                                                  "and '-')"}));

TEST(PartsFileContentOf, TakesExplicitSettingsOverTheNamedVectorsAndTheLastLineOfAName)
{
    const auto content = ParsePartsFile("CY8C21999 id=0x7E flash=16K banks=2 vectors=CY8C27443 program-clock=54\n"
                                        "CY8C21998 id=0x7C flash=4K vectors=CY8C21123\n"
                                        "CY8C21999 id=0x7D flash=16K banks=2 vectors=CY8C27443 program-clock=54\n",
                                        "parts", DeviceTable());
    EXPECT_EQ(content.refusals, std::vector<std::string>{});
    ASSERT_EQ(content.parts.size(), 2u);
    const PartDefinition& later = content.parts[1];
    EXPECT_EQ(later.name, "CY8C21999");
    EXPECT_EQ(later.partCode, 0x7D);
    EXPECT_EQ(later.flashSizeKB, 16);
    EXPECT_EQ(later.bankCount, 2);
    EXPECT_EQ(later.checksumSetup, ChecksumSetup::Blocks256); // the CY8C27443's
    EXPECT_EQ(later.programClock, FlashClock::Clk54);         // given
    EXPECT_EQ(later.secureClock, FlashClock::Clk15);          // the CY8C27443's
    // A second part with a silicon ID an earlier line gave is refused.
    const auto clash = ParsePartsFile("CY8C21999 id=0x7E flash=8K vectors=CY8C21434\n"
                                      "CY8C21998 id=0x7E flash=8K vectors=CY8C21434\n",
                                      "parts", DeviceTable());
    EXPECT_EQ(clash.refusals, std::vector<std::string>{"parts:2: silicon ID 0x7E is the CY8C21999's; line ignored"});
}

// A parts file as users write it: one added part, one changed, one bad line.
class PartsFileInstalled : public TargetCommands {
protected:
    PartsFileInstalled()
    {
        testing::WriteFile(file_, "CY8C21999 id=0x7E flash=8K vectors=CY8C21434\n"
                                  "CY8C22113 id=0x0F flash=2K vectors=CY8C22113 program-clock=15\n"
                                  "CY8C21998 flash=8K vectors=CY8C21434\n");
        refusals_ = LoadPartsFiles({file_, folder_.file("missing")});
    }
    ~PartsFileInstalled() override { RestoreBuiltInParts(); }

    testing::ScratchFolder folder_;
    std::string file_ = folder_.file("parts");
    std::vector<std::string> refusals_;
};

TEST_F(PartsFileInstalled, AddsAndChangesPartsAndNamesTheBadLine)
{
    EXPECT_EQ(refusals_, std::vector<std::string>{file_ + ":3: id= is missing; line ignored"});
    const DeviceInfo* added = FindDeviceByName("cy8c21999");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(FindDeviceByCode(0x7E), added);
    EXPECT_EQ(FindDeviceByName("CY8C22113")->programClock, FlashClock::Clk15);
    EXPECT_EQ(DeviceTable().size(), BuiltInDeviceTable().size() + 1);
    EXPECT_EQ(FindDeviceByName("CY8C21998"), nullptr);
    RestoreBuiltInParts();
    EXPECT_EQ(FindDeviceByName("CY8C21999"), nullptr);
    EXPECT_EQ(FindDeviceByName("CY8C22113")->programClock, FlashClock::Clk54);
}

TEST_F(PartsFileInstalled, AnAddedPartIdentifiesProgramsAndVerifiesOnTheSimulator)
{
    use("CY8C21999");
    ASSERT_EQ(programmer().checkAgain(), TargetResult::Done);
    EXPECT_EQ(status().deviceName(), "CY8C21999 (8K)");
    auto image = PatternImage(8192);
    ASSERT_EQ(program(*image), TargetResult::Done);
    EXPECT_EQ(flash(), std::vector<uint8_t>(image->CodeBuffer.begin(), image->CodeBuffer.begin() + 8192));
    EXPECT_EQ(verify(*image), TargetResult::Done);
    EXPECT_EQ(status().statusLines().front().rfind("Data are equal", 0), 0u) << status().statusLines().front();
}

} // namespace
} // namespace vendrix
