// SPDX-License-Identifier: GPL-3.0-or-later
// One wrong sample on SDATA, or one long pause of the bus, never becomes a
// result: each command over the USB-level emulator either ends as failed
// with a reason, or succeeds with the part holding (or having given) exactly
// what the command claims.

#include "image/hex_text.h"
#include "usb_fault_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <numeric>
#include <string>

namespace vendrix {
namespace {

using sim::SimulatedPsoc1;
using testing::FaultyUsbTarget;
using Moment = SimulatedPsoc1::LineMoment;

constexpr uint8_t kEraseAll = 0x05;
constexpr uint8_t kWriteBlock = 0x02;
constexpr uint8_t kChecksum = 0x07;
constexpr uint8_t kReturnCodeAddress = 0xF8;

uint8_t ImageByte(int32_t i) { return static_cast<uint8_t>(i * 5 + 1); }

void FillImage(Image& image, int32_t size)
{
    image.CodeCount = size;
    for (int32_t i = 0; i < size; ++i)
        image.CodeBuffer[i] = ImageByte(i);
}

// The part holds the image, 00 past it, and no protection.
::testing::AssertionResult HoldsImage(const SimulatedPsoc1& chip, const Image& image)
{
    const auto& flash = chip.flash();
    for (size_t i = 0; i < flash.size(); ++i) {
        const uint8_t want = static_cast<int32_t>(i) < image.CodeCount ? image.CodeBuffer[i] : 0x00;
        if (flash[i] != want)
            return ::testing::AssertionFailure()
                   << "flash byte " << i << " is " << int(flash[i]) << ", not " << int(want);
    }
    for (int b = 0; b < static_cast<int>(flash.size() / 64); ++b)
        if (chip.protection(b) != sim::Protection::U)
            return ::testing::AssertionFailure() << "block " << b << " still protected";
    return ::testing::AssertionSuccess();
}

bool EndedWithReason(const StatusLog& status)
{
    const auto& lines = status.statusLines();
    return lines.size() >= 2 && (lines[0] == kProcessFailed || lines[0] == kCheckTargetAgain);
}

uint16_t FlashSum(const SimulatedPsoc1& chip)
{
    return static_cast<uint16_t>(std::accumulate(chip.flash().begin(), chip.flash().end(), 0u));
}

struct SampleCase {
    const char* name;
    const char* part;
    std::function<void(SimulatedPsoc1&)> prepare;
    std::function<bool(const Moment&)> glitch;
    // Runs the command and checks its outcome against the part.
    std::function<void(FaultyUsbTarget&)> runAndCheck;
};

void ProgramAndCheck(FaultyUsbTarget& t)
{
    Image image;
    FillImage(image, 130);
    const TargetResult result = t.programmer.program(image);
    if (result == TargetResult::Done)
        EXPECT_TRUE(HoldsImage(t.chip(), image)) << t.status.statusText();
    else
        EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
}

void ChecksumAndCheck(FaultyUsbTarget& t)
{
    Image image;
    const TargetResult result = t.programmer.deviceChecksum(image);
    if (result == TargetResult::Done)
        EXPECT_EQ(t.status.statusLines().front(), "Device Checksum= 0x" + HexText(FlashSum(t.chip()), 4));
    else
        EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
}

// A read of a part with no protected block: its data, or a failure with a
// reason, never "There are protected blocks.".
void ReadAndCheck(FaultyUsbTarget& t)
{
    Image image;
    t.programmer.VerifyMode = 0;
    const TargetResult result = t.programmer.readOrVerify(image);
    EXPECT_NE(result, TargetResult::Protected) << t.status.statusText();
    if (result == TargetResult::Done)
        EXPECT_TRUE(std::equal(t.chip().flash().begin(), t.chip().flash().end(), image.CodeBuffer.begin()));
    else
        EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
}

const std::vector<SampleCase>& SampleCases()
{
    static const std::vector<SampleCase> cases = {
        {"EraseEndSeenEarly", "CY8C21434", [](SimulatedPsoc1& chip) { chip.flash().assign(chip.flash().size(), 0x5A); },
         [](const Moment& m) { return m.pinRead && m.running == kEraseAll && m.level; },
         [](FaultyUsbTarget& t) {
             const TargetResult result = t.programmer.erase();
             if (result == TargetResult::Done) {
                 EXPECT_TRUE(HoldsImage(t.chip(), Image{})) << t.status.statusText();
                 EXPECT_EQ(t.status.statusText(), "Target erased!");
             } else {
                 EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
             }
         }},
        {"ProtectedReadCodeSeenAsOk", "CY8C21434",
         [](SimulatedPsoc1& chip) { chip.setProtection(5, sim::Protection::R); },
         [](const Moment& m) { return m.readFrom == kReturnCodeAddress && m.answerBit == 7 && m.level; },
         [](FaultyUsbTarget& t) {
             Image image;
             t.programmer.VerifyMode = 0;
             const TargetResult result = t.programmer.readOrVerify(image);
             EXPECT_NE(result, TargetResult::Done) << t.status.statusText();
             if (result == TargetResult::Failed) {
                 EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
             }
         }},
        // One sample is no verdict of the part: a protection answer is asked again.
        {"ReadCodeSeenAsProtected", "CY8C21434", [](SimulatedPsoc1&) {},
         // Entry reads F8 twice for the ID; the third read of it is the first block's code.
         [reads = 0](const Moment& m) mutable {
             return m.readFrom == kReturnCodeAddress && m.answerBit == 7 && !m.level && ++reads == 3;
         },
         ReadAndCheck},
        {"FailedWriteCodeSeenAsOk", "CY8C21434", [](SimulatedPsoc1& chip) { chip.failSromCall(kWriteBlock, 0x01, 1); },
         [](const Moment& m) { return m.readFrom == kReturnCodeAddress && m.answerBit == 7 && m.level; },
         ProgramAndCheck},
        {"ChecksumEndSeenEarly", "CY8C29466",
         // Long enough to be waited for with pin reads.
         [](SimulatedPsoc1& chip) { chip.setBusyTime(kChecksum, sim::BusyTime{5'000.0}); },
         [](const Moment& m) { return m.pinRead && m.running == kChecksum && m.level; }, ChecksumAndCheck},
        {"ChecksumBitFlipped", "CY8C29466", [](SimulatedPsoc1&) {},
         // Entry reads F9 twice for the ID; the third read of it is the checksum's high byte.
         [reads = 0](const Moment& m) mutable {
             return m.readFrom == 0xF9 && !m.pinRead && m.answerBit == 3 && ++reads == 3;
         },
         ChecksumAndCheck},
        {"IdBitFlipped", "CY8C29466", [](SimulatedPsoc1&) {},
         [](const Moment& m) { return m.readFrom == 0xF9 && m.answerBit == 7; },
         [](FaultyUsbTarget& t) {
             const TargetResult result = t.programmer.checkAgain();
             if (result == TargetResult::Done)
                 EXPECT_EQ(t.status.deviceName(), "CY8C29466 (32K)");
             else
                 EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
         }},
    };
    return cases;
}

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SingleWrongSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SingleWrongSample, NeverBecomesAResult)
{
    const SampleCase& c = GetParam();
    FaultyUsbTarget t(c.part);
    c.prepare(t.chip());
    t.chip().glitchOnce(c.glitch);
    c.runAndCheck(t);
    EXPECT_TRUE(t.chip().glitchDone()) << "the wrong sample was never taken: the case tests nothing";
    EXPECT_EQ(t.chip().flashCallsCutShort(), 0) << "a flash call was reset before its end";
}

INSTANTIATE_TEST_SUITE_P(Target, SingleWrongSample, ::testing::ValuesIn(SampleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// On a quiet line the checks change no result, across a bank boundary too.
TEST(SingleWrongSample, AProgramOnAQuietLineSucceeds)
{
    FaultyUsbTarget t("CY8C29466");
    Image image;
    FillImage(image, 8192 + 130); // into the second bank
    ASSERT_EQ(t.programmer.program(image), TargetResult::Done) << t.status.statusText();
    EXPECT_TRUE(HoldsImage(t.chip(), image));
    t.programmer.VerifyMode = 1;
    EXPECT_EQ(t.programmer.readOrVerify(image), TargetResult::Done) << t.status.statusText();
}

// One long pause of the bus before any packet of a program, in both entry
// modes: the entries that miss their window end the command; no success
// without a whole erase and write.
struct PauseSweep {
    const char* name;
    sim::D0Wiring wiring;
};

void PrintTo(const PauseSweep& s, std::ostream* os) { *os << s.name; }

class OneBusPause : public ::testing::TestWithParam<PauseSweep> {};

TEST_P(OneBusPause, NoProgramSucceedsWithoutItsEraseAndWrite)
{
    const PauseSweep& sweep = GetParam();
    long packets = 0;
    {
        FaultyUsbTarget clean("CY8C21123", true, sweep.wiring);
        const long before = clean.emulator->packetsSeen();
        Image image;
        FillImage(image, 130);
        ASSERT_EQ(clean.programmer.program(image), TargetResult::Done) << clean.status.statusText();
        packets = clean.emulator->packetsSeen() - before;
    }
    ASSERT_GT(packets, 10);
    int failures = 0;
    for (long k = 0; k < packets; ++k) {
        for (const double pauseUs : {1'000.0, 2'500.0, 5'000.0, 50'000.0, 500'000.0}) {
            SCOPED_TRACE("pause of " + std::to_string(pauseUs) + " us before packet " + std::to_string(k));
            FaultyUsbTarget t("CY8C21123", true, sweep.wiring);
            t.chip().flash().assign(t.chip().flash().size(), 0xA5);
            t.emulator->injectBusPause(k, pauseUs);
            Image image;
            FillImage(image, 130);
            const TargetResult result = t.programmer.program(image);
            if (result == TargetResult::Done) {
                EXPECT_TRUE(HoldsImage(t.chip(), image)) << t.status.statusText();
            } else {
                ++failures;
                EXPECT_TRUE(EndedWithReason(t.status)) << t.status.statusText();
            }
        }
    }
    // Entry by power-up cannot wait 2.5 ms between the part's ready and its
    // first vector: some pauses must have ended a run.
    if (sweep.wiring == sim::D0Wiring::SupplySwitch) {
        EXPECT_GT(failures, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Target, OneBusPause,
                         ::testing::Values(PauseSweep{"Xres", sim::D0Wiring::Xres},
                                           PauseSweep{"PowerUp", sim::D0Wiring::SupplySwitch}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
