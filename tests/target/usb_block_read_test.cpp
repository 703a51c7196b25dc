// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and verifies at the wire's pace over a bus that pauses between
// packets: the image equals the part's flash whatever its block reads take,
// a read longer than the window is waited for or failed, and a protected or
// failed block ends the read with nothing kept from it or after it.

#include "image/image.h"
#include "usb_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace vendrix {
namespace {

using testing::UsbTarget;

constexpr uint8_t kReadBlock = 0x01;
constexpr const char* kPart = "CY8C24794"; // two banks of 128 blocks

void FillFlash(sim::SimulatedPsoc1& part, uint32_t seed)
{
    std::mt19937 random(seed);
    for (auto& byte : part.flash())
        byte = static_cast<uint8_t>(random());
}

bool KeptOnlyTheFlash(const Image& image, const sim::SimulatedPsoc1& part)
{
    return image.CodeCount % 64 == 0 && image.CodeCount <= static_cast<int32_t>(part.flash().size()) &&
           std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, part.flash().begin());
}

struct PaceCase {
    const char* name;
    sim::BusyEnd busy;
    std::optional<double> readBlockUs; // pinned, else the busy end's pick
    double shortestPauseUs, longestPauseUs;
    uint32_t seed;
};

class BlockReadPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(BlockReadPace, ReadAndVerifyGiveThePartsFlash)
{
    const PaceCase& c = GetParam();
    UsbTarget usb(kPart);
    usb.pace(c.busy, c.shortestPauseUs, c.longestPauseUs, c.seed);
    if (c.readBlockUs)
        usb.part().setBusyTime(kReadBlock, sim::BusyTime{*c.readBlockUs});
    FillFlash(usb.part(), c.seed);
    usb.plugIn();

    auto image = std::make_unique<Image>();
    usb.programmer.VerifyMode = 0;
    EXPECT_EQ(usb.programmer.readOrVerify(*image), TargetResult::Done) << usb.status.statusText();
    EXPECT_EQ(image->CodeCount, static_cast<int32_t>(usb.part().flash().size()));
    EXPECT_TRUE(KeptOnlyTheFlash(*image, usb.part()));

    usb.programmer.VerifyMode = 1;
    EXPECT_EQ(usb.programmer.readOrVerify(*image), TargetResult::Done);
    EXPECT_THAT(usb.status.statusText(), ::testing::StartsWith("Data are equal    ("));
}

// The read window ends about 330 us after the call at the SPI rate: reads of
// 400 us and 5 ms outlast it and are waited for with pin reads.
INSTANTIATE_TEST_SUITE_P(
    Pauses, BlockReadPace,
    ::testing::Values(PaceCase{"ShortestBusyRandomPauses", sim::BusyEnd::Shortest, {}, 0.0, 1000.0, 1},
                      PaceCase{"LongestBusyRandomPauses", sim::BusyEnd::Longest, {}, 0.0, 1000.0, 2},
                      PaceCase{"RandomBusyRandomPauses", sim::BusyEnd::Anywhere, {}, 0.0, 1000.0, 3},
                      PaceCase{"RandomBusyOtherSeed", sim::BusyEnd::Anywhere, {}, 0.0, 1000.0, 4},
                      PaceCase{"LongestBusyLongPauses", sim::BusyEnd::Longest, {}, 1000.0, 1000.0, 5},
                      PaceCase{"ShortestBusyNoPauses", sim::BusyEnd::Shortest, {}, 0.0, 0.0, 6},
                      PaceCase{"ReadOutlastsTheWindow", sim::BusyEnd::Anywhere, 400.0, 0.0, 1000.0, 7},
                      PaceCase{"ReadOutlastsTheWindowFar", sim::BusyEnd::Anywhere, 5000.0, 0.0, 1000.0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A block that does not read ends the read; what came before it stays.

struct EndCase {
    const char* name;
    std::function<void(sim::SimulatedPsoc1&)> fault;
    std::optional<double> readBlockUs; // pinned by the fault
    TargetResult result;
    int blocksKept;
    const char* text;
};

class BlockReadEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(BlockReadEnds, ReadsOnlyTheBlocksBeforeIt)
{
    const EndCase& c = GetParam();
    UsbTarget usb(kPart);
    FillFlash(usb.part(), 11);
    c.fault(usb.part());
    usb.plugIn();

    auto image = std::make_unique<Image>();
    usb.programmer.VerifyMode = 0;
    EXPECT_EQ(usb.programmer.readOrVerify(*image), c.result);
    EXPECT_EQ(usb.status.statusText(), c.text);
    // The blocks before the end were read; a read that did not get them
    // all keeps none, the image stays as it was.
    EXPECT_EQ(usb.programmer.BytesRead, c.blocksKept * 64);
    EXPECT_EQ(image->CodeCount, c.result == TargetResult::Done ? c.blocksKept * 64 : 0);
    EXPECT_TRUE(KeptOnlyTheFlash(*image, usb.part()));
}

constexpr const char* kProtected = "There are protected blocks.\nProcess terminated.";
constexpr const char* kNeverEnded = "  Process failed. Try again\nThe part's read of block 0 did not end.";

// Block 133 is block 5 of the second bank.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockReadEnds,
    ::testing::Values(
        EndCase{"ReadProtected",
                [](sim::SimulatedPsoc1& p) { p.setProtection(133, sim::Protection::R); },
                {},
                TargetResult::Protected,
                133,
                kProtected},
        EndCase{"FullyProtectedFirstBlock",
                [](sim::SimulatedPsoc1& p) { p.setProtection(0, sim::Protection::W); },
                {},
                TargetResult::Protected,
                0,
                kProtected},
        EndCase{"ReadNotStarted",
                [](sim::SimulatedPsoc1& p) { p.refuseSromCall(kReadBlock, 9); },
                {},
                TargetResult::Protected,
                9,
                kProtected},
        EndCase{"ReadFatal",
                [](sim::SimulatedPsoc1& p) { p.failSromCall(kReadBlock, 0x03, 12); },
                {},
                TargetResult::Failed,
                12,
                "  Process failed. Try again\nThe part's read of block 12 ended with code 03 (asked twice)."},
        EndCase{"ReadReset",
                [](sim::SimulatedPsoc1& p) { p.failSromCall(kReadBlock, 0x02, 0); },
                {},
                TargetResult::Failed,
                0,
                "  Process failed. Try again\nThe part's read of block 0 ended with code 02 (asked twice)."},
        EndCase{"ReadNeverEnds", [](sim::SimulatedPsoc1& p) { p.setBusyTime(kReadBlock, sim::BusyTime{sim::kNever}); },
                sim::kNever, TargetResult::Failed, 0, kNeverEnded},
        // The documents let a function hold the line for up to 200 ms.
        EndCase{"ReadEndsTooLate", [](sim::SimulatedPsoc1& p) { p.setBusyTime(kReadBlock, sim::BusyTime{250'000.0}); },
                250'000.0, TargetResult::Failed, 0, kNeverEnded}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
