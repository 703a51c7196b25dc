// SPDX-License-Identifier: GPL-3.0-or-later
// One failed USB transfer at a chosen place of a command: the command ends
// at once, says which transfer failed and why, and never reports success;
// a release that fails is reported, and the next commands still come out
// right because the back end sends again what may not have reached the chip.

#include "image/image.h"
#include "target/vectors.h"
#include "usb_fault_bench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vendrix {
namespace {

using testing::Carries;
using testing::FaultyUsbTarget;
using ::testing::HasSubstr;
using testing::IsPinSetup;
using testing::IsSpiStream;
using testing::IsStreamMode;
using testing::NthTransfer;
using testing::SpiCarries;
using testing::SpiStartsWith;
using ::testing::StartsWith;
using testing::TransientFault;

using Match = std::function<bool(const std::vector<uint8_t>&)>;
using Run = std::function<TargetResult(Programmer&, Image&)>;

const char* const kPart = "CY8C29466"; // four banks of 128 blocks

TargetResult Read(Programmer& p, Image& image)
{
    p.VerifyMode = 0;
    const TargetResult result = p.readOrVerify(image);
    p.finishRun(Programmer::RunKind::ReadOrVerify);
    return result;
}

TargetResult Verify(Programmer& p, Image& image)
{
    p.VerifyMode = 1;
    const TargetResult result = p.readOrVerify(image);
    p.finishRun(Programmer::RunKind::ReadOrVerify);
    return result;
}

TargetResult Program(Programmer& p, Image& image)
{
    const TargetResult result = p.program(image);
    p.finishRun(Programmer::RunKind::Program);
    return result;
}

TargetResult Identify(Programmer& p, Image&) { return p.checkAgain(); }

std::string SetBank(int bank)
{
    return WriteRegisterVector(0xF7, 0x10) + WriteRegisterVector(0xFA, bank) + WriteRegisterVector(0xF7, 0x00);
}
std::string SetBlock(int block) { return WriteMemoryVector(0xFA, block); }

std::unique_ptr<Image> CopyOf(const std::vector<uint8_t>& flash)
{
    auto image = std::make_unique<Image>();
    std::copy(flash.begin(), flash.end(), image->CodeBuffer.begin());
    image->CodeCount = static_cast<int32_t>(flash.size());
    return image;
}

std::unique_ptr<Image> NewProgram(int32_t size)
{
    auto image = std::make_unique<Image>();
    for (int32_t i = 0; i < size; ++i)
        image->CodeBuffer[i] = static_cast<uint8_t>(i * 5 + 1);
    image->CodeCount = size;
    return image;
}

using ImageOf = std::function<std::unique_ptr<Image>(const std::vector<uint8_t>& flash)>;

// Where the n-th transfer that `match` picks falls in a clean run of the
// command. The runs are repeatable: the faulty run meets the same transfers.
long TransferIndex(const Run& run, const ImageOf& image, const Match& match, int n,
                   const std::function<void(FaultyUsbTarget&)>& prepare = {})
{
    FaultyUsbTarget probe(kPart);
    if (prepare)
        prepare(probe);
    auto img = image(probe.chip().flash());
    run(probe.programmer, *img);
    if (n < 0) // counted from the end: -1 is the last
        n += static_cast<int>(std::count_if(probe.recorder->transfers.begin(), probe.recorder->transfers.end(), match));
    return NthTransfer(probe.recorder->transfers, match, n);
}

std::unique_ptr<Image> Empty(const std::vector<uint8_t>&) { return std::make_unique<Image>(); }

// ---- A failed transfer during a read or verify ends it, naming the transfer.

struct ReadCase {
    const char* name;
    Run run;
    Match transfer;
    int nth;
    TransientFault fault;
    TargetResult expected;
    const char* text;
};

class FailedReadTransfer : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FailedReadTransfer, EndsTheCommandAtOnceSayingWhy)
{
    const ReadCase& c = GetParam();
    const long k = TransferIndex(c.run, CopyOf, c.transfer, c.nth);
    ASSERT_GE(k, 0);

    FaultyUsbTarget t(kPart);
    auto image = CopyOf(t.chip().flash());
    t.fault->arm(c.fault, k);
    EXPECT_EQ(c.run(t.programmer, *image), c.expected);
    EXPECT_EQ(t.status.statusText(), c.text);
    EXPECT_EQ(t.fault->firedAt(), k);
    // Only the release (two transfers, and two more for the worker's) follows the fault.
    EXPECT_LE(t.fault->transfers() - k - 1, 4);
    // What was read before the fault is the part's.
    ASSERT_EQ(image->CodeCount % 64, 0);
    EXPECT_TRUE(
        std::equal(image->CodeBuffer.begin(), image->CodeBuffer.begin() + image->CodeCount, t.chip().flash().begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, FailedReadTransfer,
    ::testing::Values(
        ReadCase{"ReadSetBlockStalls", Read, SpiCarries(SetBlock(3)), 0, TransientFault::Stall, TargetResult::Failed,
                 "  Process failed. Try again\nUSB transfer failed: READ_RETURN_CODE, READ_BYTE, SET_BLOCK and "
                 "VERIFY_SETUP stalled."},
        ReadCase{"VerifySetBlockStalls", Verify, SpiCarries(SetBlock(3)), 0, TransientFault::Stall,
                 TargetResult::Failed,
                 "  Process failed. Try again\nUSB transfer failed: READ_RETURN_CODE, READ_BYTE, SET_BLOCK and "
                 "VERIFY_SETUP stalled."},
        ReadCase{"ReadSetBankTimesOut", Read, Carries(SetBank(1)), 0, TransientFault::TimeoutUnsent,
                 TargetResult::Failed, "  Process failed. Try again\nUSB transfer failed: SET_BANK timed out."},
        ReadCase{"ReadVerifySetupTimesOut", Read, SpiCarries(SetBlock(7)), 0, TransientFault::TimeoutReplyLost,
                 TargetResult::Failed,
                 "  Process failed. Try again\nUSB transfer failed: READ_RETURN_CODE, READ_BYTE, SET_BLOCK and "
                 "VERIFY_SETUP timed out."},
        ReadCase{"ReadBatchComesBackShort", Read, SpiCarries(SetBlock(32)), 0, TransientFault::ShortReply,
                 TargetResult::Failed,
                 "  Process failed. Try again\nUSB transfer failed: SET_BLOCK and VERIFY_SETUP came back short."},
        ReadCase{"ReadBatchOverflows", Read, SpiCarries(SetBlock(64)), 0, TransientFault::Overflow,
                 TargetResult::Failed,
                 "  Process failed. Try again\nUSB transfer failed: SET_BLOCK and VERIFY_SETUP overflowed."},
        ReadCase{"ReadPinSetupTimesOut", Read, IsPinSetup, 0, TransientFault::TimeoutUnsent, TargetResult::NoDevice,
                 "Check the target again\nUSB transfer failed: pin set-up timed out."}),
    [](const auto& info) { return std::string(info.param.name); });

// A read-protected block's return code lost: its samples read as 00, and the
// SRAM it left unchanged must not be taken for the block.
TEST(FailedTransfer, ProtectedBlockWhoseReturnCodeTimesOutIsNoBlockRead)
{
    const auto protectBlock21 = [](FaultyUsbTarget& t) { t.chip().setProtection(21, sim::Protection::R); };
    const long k = TransferIndex(Read, Empty, SpiCarries(SetBlock(21)), 0, protectBlock21);
    ASSERT_GE(k, 0);

    FaultyUsbTarget t(kPart);
    protectBlock21(t);
    Image image;
    t.fault->arm(TransientFault::TimeoutUnsent, k);
    EXPECT_EQ(Read(t.programmer, image), TargetResult::Failed);
    EXPECT_EQ(t.status.statusText(), "  Process failed. Try again\nUSB transfer failed: READ_RETURN_CODE, READ_BYTE, "
                                     "SET_BLOCK and VERIFY_SETUP timed out.");
    // A read that stops keeps nothing: the image is as it was.
    EXPECT_EQ(image.CodeCount, 0);
    EXPECT_EQ(t.programmer.BytesRead, 16 * 64)
        << "blocks 16 to 31 went in that transfer: only the ones before it count";
}

// A bus whose transfers all time out from some point on: the read stops at
// the first, and only the release is tried after it.
TEST(FailedTransfer, ReadOnABusThatStopsAnsweringEndsAtTheFirstTimeOut)
{
    FaultyUsbTarget t(kPart);
    Image image;
    t.fault->armFrom(TransientFault::TimeoutUnsent, 20);
    EXPECT_EQ(Read(t.programmer, image), TargetResult::Failed);
    EXPECT_EQ(t.fault->transfers(), 20 + 1 + 4);
    EXPECT_THAT(t.status.statusLines(),
                ::testing::ElementsAre(kProcessFailed, StartsWith("USB transfer failed: "),
                                       "The target could not be released: pin release timed out."));
}

// ---- Identification with a failed transfer names no part.

struct EntryCase {
    const char* name;
    bool supply3V3;
    const std::string* vector; // nullptr: the pin set-up
    const char* reasonLine;
};

class FailedEntryTransfer : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FailedEntryTransfer, IsNoDeviceWithTheReason)
{
    const EntryCase& c = GetParam();
    const auto carries = [&c](const std::vector<uint8_t>& out) {
        return Carries(*c.vector)(out) || SpiCarries(*c.vector)(out);
    };
    const Match match = c.vector ? Match(carries) : Match(IsPinSetup);
    const auto supply = [&c](FaultyUsbTarget& t) {
        t.programmer.settings.supply3V3 = c.supply3V3;
        t.chip().setSupplyVoltage(c.supply3V3 ? sim::SupplyVoltage::V3_3 : sim::SupplyVoltage::V5);
    };
    const long k = TransferIndex(Identify, Empty, match, 0, supply);
    ASSERT_GE(k, 0);

    FaultyUsbTarget t(kPart);
    supply(t);
    Image image;
    t.fault->arm(TransientFault::TimeoutUnsent, k);
    EXPECT_EQ(Identify(t.programmer, image), TargetResult::NoDevice);
    EXPECT_EQ(t.status.deviceName(), kDeviceNotFound);
    EXPECT_THAT(t.status.statusLines(), ::testing::ElementsAre(kCheckTargetAgain, c.reasonLine));

    // The bus works again: so does the next identification.
    EXPECT_EQ(Identify(t.programmer, image), TargetResult::Done);
    EXPECT_EQ(t.status.deviceName(), "CY8C29466 (32K)");
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, FailedEntryTransfer,
    ::testing::Values(
        EntryCase{"Initialize2", false, &INITIALIZE_2, "USB transfer failed: INITIALIZE_2 timed out."},
        // The trims and ID_SETUP go in one transfer, the ID read in the next.
        EntryCase{"Trims3V3", true, &INITIALIZE_3_COMMON,
                  "USB transfer failed: INITIALIZE_3_COMMON, INITIALIZE_3_3V3 and ID_SETUP timed out."},
        EntryCase{"Trims5V", false, &INITIALIZE_3_BANDGAP_5V,
                  "USB transfer failed: INITIALIZE_3_BANDGAP_5V, INITIALIZE_3_5V and ID_SETUP timed out."},
        EntryCase{"PinSetup", false, nullptr, "USB transfer failed: pin set-up timed out."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A program whose transfer fails writes nothing after it.

struct ProgramCase {
    const char* name;
    int32_t imageSize;
    Match transfer;
    int nth;
    TransientFault fault;
    TargetResult expected;
    const char* reasonLine;
    int blocksWritten; // blocks of the image in the flash afterwards; -1: any number
};

bool IsPinRead(const std::vector<uint8_t>& out) { return out.size() == 1 && out[0] == ch341usb::kCmdGetStatus; }

class FailedProgramTransfer : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(FailedProgramTransfer, LeavesTheRestErasedAndSaysWhy)
{
    const ProgramCase& c = GetParam();
    const auto image = [&c](const std::vector<uint8_t>&) { return NewProgram(c.imageSize); };
    const long k = TransferIndex(Program, image, c.transfer, c.nth);
    ASSERT_GE(k, 0);

    FaultyUsbTarget t(kPart);
    auto img = NewProgram(c.imageSize);
    t.fault->arm(c.fault, k);
    EXPECT_EQ(Program(t.programmer, *img), c.expected);
    ASSERT_GE(t.status.statusLines().size(), 2u);
    EXPECT_EQ(t.status.statusLines()[1], c.reasonLine);
    EXPECT_THAT(t.status.statusText(), ::testing::Not(HasSubstr("bytes written")));

    const auto& flash = t.chip().flash();
    size_t written = 0;
    while (written < static_cast<size_t>(img->CodeCount) && flash[written] == img->CodeBuffer[written])
        ++written;
    written -= written % 64;
    if (c.blocksWritten >= 0) {
        EXPECT_EQ(written, static_cast<size_t>(c.blocksWritten) * 64);
    }
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<ptrdiff_t>(written), flash.end(), [](uint8_t b) {
        return b == 0;
    })) << "a block after the failed one is not erased";
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, FailedProgramTransfer,
    ::testing::Values(
        // Block 1's write: its bytes, number and call in one transfer.
        ProgramCase{"BlockWriteStalls", 65, SpiCarries(PROGRAM_BLOCK_CLK54), 1, TransientFault::Stall,
                    TargetResult::Failed, "USB transfer failed: WRITE_BYTE, SET_BLOCK and PROGRAM_BLOCK_CLK54 stalled.",
                    1},
        ProgramCase{"SetBankTimesOut", 8192 + 64, Carries(SetBank(1)), 0, TransientFault::TimeoutUnsent,
                    TargetResult::Failed, "USB transfer failed: SET_BANK timed out.", 128},
        // The erase step's entry is the first, the program's own the second.
        ProgramCase{"Trim5VTimesOut", 65, SpiCarries(INITIALIZE_3_5V), 1, TransientFault::TimeoutUnsent,
                    TargetResult::NoDevice,
                    "USB transfer failed: INITIALIZE_3_BANDGAP_5V, INITIALIZE_3_5V and ID_SETUP timed out.", 0},
        // A wait for a block write: the last pin reads wait for the checksums that check the writes.
        ProgramCase{"PinReadStalls", 640, IsPinRead, -5, TransientFault::Stall, TargetResult::Failed,
                    "USB transfer failed: pin read stalled.", -1},
        // READ_ID_WORD starts as READ_RETURN_CODE does: the two entries' ID reads come first.
        ProgramCase{"ReturnCodeLost", 200, SpiStartsWith(READ_RETURN_CODE), 3, TransientFault::TimeoutReplyLost,
                    TargetResult::Failed, "USB transfer failed: READ_RETURN_CODE timed out.", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A release that fails is reported; what it left unknown is sent again.

// The window's first identification, whose release loses its stream-mode
// transfer: later block transfers must still go out in the right bit order.
struct AfterCase {
    const char* name;
    Run run;
    std::function<std::unique_ptr<Image>(const std::vector<uint8_t>&)> image;
    TargetResult expected;
    const char* firstLine;
};

class AfterFailedStreamMode : public ::testing::TestWithParam<AfterCase> {};

TEST_P(AfterFailedStreamMode, CommandsComeOutRight)
{
    const AfterCase& c = GetParam();
    Image none;
    // The identification's transfers up to its release, in a clean twin.
    long k = -1;
    {
        FaultyUsbTarget probe(kPart, false);
        Identify(probe.programmer, none);
        // The release's stream mode: the last (the first sets the order of
        // the entry's SPI streams).
        const auto& sent = probe.recorder->transfers;
        for (long i = 0; i < static_cast<long>(sent.size()); ++i)
            if (IsStreamMode(sent[static_cast<size_t>(i)]))
                k = i;
    }
    ASSERT_GE(k, 0);
    FaultyUsbTarget t(kPart, false);
    t.fault->arm(TransientFault::Stall, k);
    EXPECT_EQ(Identify(t.programmer, none), TargetResult::Done);
    EXPECT_THAT(t.status.statusLines(),
                ::testing::ElementsAre(kReady, "The target could not be released: stream mode stalled."));
    EXPECT_TRUE(t.programmer.releaseDue());

    auto image = c.image(t.chip().flash());
    EXPECT_EQ(c.run(t.programmer, *image), c.expected);
    EXPECT_THAT(t.status.statusLines().at(0), StartsWith(c.firstLine));
    EXPECT_FALSE(t.programmer.releaseDue());
    const auto& flash = t.chip().flash();
    EXPECT_TRUE(std::equal(image->CodeBuffer.begin(), image->CodeBuffer.begin() + image->CodeCount, flash.begin()));
}

INSTANTIATE_TEST_SUITE_P(Commands, AfterFailedStreamMode,
                         ::testing::Values(AfterCase{"Read", Read,
                                                     [](const auto&) { return std::make_unique<Image>(); },
                                                     TargetResult::Done, "32768 bytes read"},
                                           AfterCase{"Verify", Verify, [](const auto& flash) { return CopyOf(flash); },
                                                     TargetResult::Done, "Data are equal"},
                                           AfterCase{"Program", Program, [](const auto&) { return NewProgram(1); },
                                                     TargetResult::Done, "1 bytes written"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailedRelease, PinReleaseIsReportedAndTheNextReleaseStartsClean)
{
    Image none;
    long k = -1;
    {
        FaultyUsbTarget probe(kPart);
        Identify(probe.programmer, none);
        k = NthTransfer(probe.recorder->transfers, IsPinSetup, 1); // the entry's set-up is the first
    }
    ASSERT_GE(k, 0);

    FaultyUsbTarget t(kPart);
    t.fault->arm(TransientFault::Stall, k);
    EXPECT_EQ(Identify(t.programmer, none), TargetResult::Done);
    EXPECT_THAT(t.status.statusLines(),
                ::testing::ElementsAre(kReady, "The target could not be released: pin release stalled."));
    EXPECT_TRUE(t.programmer.releaseDue());
    // SDATA and SCLK may still be driven, the target running.
    EXPECT_NE(t.emulator->pins(0).outputs() & (kPinD3 | kPinD5), 0u);

    // The presence monitor's next tick.
    t.programmer.releaseIfDue();
    EXPECT_FALSE(t.programmer.releaseDue());
    EXPECT_EQ(t.emulator->pins(0).outputs() & 0x3Fu, kPinD0);
    EXPECT_EQ(t.emulator->pins(0).levels() & kPinD0, kPinD0);
    EXPECT_EQ(t.status.statusLines().size(), 2u); // nothing more to report
    EXPECT_EQ(Identify(t.programmer, none), TargetResult::Done);
    EXPECT_THAT(t.status.statusLines(), ::testing::ElementsAre(kReady));
}

// A release that keeps failing is reported once, not at every try.
TEST(FailedRelease, IsReportedOnce)
{
    FaultyUsbTarget t(kPart);
    Image none;
    ASSERT_EQ(Identify(t.programmer, none), TargetResult::Done);
    t.fault->armFrom(TransientFault::Stall, 0);
    t.programmer.park();
    t.programmer.releaseIfDue();
    t.programmer.releaseIfDue();
    EXPECT_THAT(t.status.statusLines(),
                ::testing::ElementsAre(kReady, "The target could not be released: pin release stalled."));
    EXPECT_TRUE(t.programmer.releaseDue());
    t.fault->disarm();
    t.programmer.releaseIfDue();
    EXPECT_FALSE(t.programmer.releaseDue());
}

} // namespace
} // namespace vendrix
