// SPDX-License-Identifier: GPL-3.0-or-later
// A command that the fast wire failed runs once more on the safe wire, from a
// fresh entry, and ends with the part's data and the fallback's notice; it
// does not when the write step failed, a bridge transfer failed or the user
// chose the safe wire, and a safe run that fails too ends as it ends.

#include "fast_wire_fault.h"
#include "target_commands_fixture.h"
#include "target/wire_fallback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vendrix {
namespace {

using ::testing::Contains;
using testing::FastWireFault;
using testing::FastWireFaultBackend;
using ::testing::HasSubstr;
using ::testing::Not;
constexpr WireKind kFast = WireKind::Fast;
constexpr WireKind kSafe = WireKind::Safe;

enum class Command { Identify, Read, Verify, Program };

// The part's flash: a pattern in which no two neighbouring bytes are equal.
constexpr uint32_t kFlashSeed = 7;

// A programmer on a simulated part behind a bridge whose fast wire has `fault`.
struct FaultyBoard {
    FaultyBoard(FastWireFault fault, uint8_t code, const std::string& part)
        : target(part), backend(std::make_shared<FastWireFaultBackend>(target.bridge, fault, code))
    {
        target.ch341 = Ch341Bridge(backend);
        if (!part.empty()) {
            const auto pattern = PatternImage(static_cast<int32_t>(flash().size()), kFlashSeed);
            std::copy_n(pattern->CodeBuffer.begin(), flash().size(), flash().begin());
        }
    }

    std::vector<uint8_t>& flash() { return target.part().flash(); }
    Programmer& programmer() { return target.programmer; }
    const std::vector<std::string>& status() { return target.status.statusLines(); }
    // "fast safe": the wire of each target entry made, in order.
    std::string entryWires() const
    {
        std::string names;
        for (const WireKind wire : backend->entries)
            names += (names.empty() ? "" : " ") + std::string(WireName(wire));
        return names;
    }

    // The command as the window's worker and the command line run it.
    TargetResult run(Command command, Image& image)
    {
        Programmer& p = programmer();
        switch (command) {
        case Command::Identify: return RunWithWireFallback(p, WireVerdicts::Entry, [&p] { return p.checkAgain(); });
        case Command::Read:
        case Command::Verify: {
            p.VerifyMode = command == Command::Verify ? 1 : 0;
            const TargetResult r = RunWithWireFallback(p, WireVerdicts::EntryAndRead,
                                                       [&] { return p.readOrVerify(image); });
            p.finishRun(Programmer::RunKind::ReadOrVerify);
            return r;
        }
        case Command::Program: {
            const TargetResult r = RunWithWireFallback(p, WireVerdicts::Entry, [&] { return p.program(image); });
            p.finishRun(Programmer::RunKind::Program);
            return r;
        }
        }
        return TargetResult::Failed;
    }

    testing::SimulatedTarget target;
    std::shared_ptr<FastWireFaultBackend> backend;
};

bool HoldsTheFlash(const Image& image, const std::vector<uint8_t>& flash)
{
    return image.CodeCount == static_cast<int32_t>(flash.size()) &&
           std::equal(flash.begin(), flash.end(), image.CodeBuffer.begin());
}

// The image a command starts with: the part's own data for a verify, another
// pattern for a program, nothing for a read.
std::unique_ptr<Image> ImageFor(Command command, FaultyBoard& board)
{
    const auto size = static_cast<int32_t>(board.flash().size());
    if (command == Command::Verify)
        return PatternImage(size, kFlashSeed);
    if (command == Command::Program)
        return PatternImage(size, kFlashSeed + 1);
    return std::make_unique<Image>();
}

constexpr const char* kAtEntry = "The fast wire failed at entry; the safe wire worked: use --wire safe";
constexpr const char* kAtRead = "The fast wire failed at read; the safe wire worked: use --wire safe";
constexpr const char* kAtVerify = "The fast wire failed at verify; the safe wire worked: use --wire safe";

struct FallbackCase {
    const char* name;
    FastWireFault fault;
    uint8_t code;
    Command command;
    const char* entries; // the wire of each target entry the command made
    const char* notice;
};

const FallbackCase kFallbacks[] = {
    {"IdentifyFindsNoPart", FastWireFault::PartSilent, 0, Command::Identify, "fast safe", kAtEntry},
    {"ReadFindsNoPart", FastWireFault::PartSilent, 0, Command::Read, "fast safe", kAtEntry},
    // Entry failed before anything changed: the safe run erases and writes.
    {"ProgramFindsNoPart", FastWireFault::PartSilent, 0, Command::Program, "fast safe safe", kAtEntry},
    {"ReadSeesAProtectedBlock", FastWireFault::BlockReadCode, 0x01, Command::Read, "fast safe", kAtRead},
    {"ReadSeesAFailedRead", FastWireFault::BlockReadCode, 0x03, Command::Read, "fast safe", kAtRead},
    {"VerifySeesAFailedRead", FastWireFault::BlockReadCode, 0x03, Command::Verify, "fast safe", kAtRead},
    {"VerifyFindsMismatches", FastWireFault::SwappedBytes, 0, Command::Verify, "fast safe", kAtVerify},
};

class WireFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(WireFallback, TheSafeWireEndsTheCommandWithThePartsDataAndSaysSo)
{
    const FallbackCase& c = GetParam();
    FaultyBoard board(c.fault, c.code, "CY8C27443");
    auto image = ImageFor(c.command, board);
    const auto sent = std::make_unique<Image>(*image);

    EXPECT_EQ(board.run(c.command, *image), TargetResult::Done) << board.target.status.statusText();
    EXPECT_EQ(board.entryWires(), c.entries);
    EXPECT_EQ(board.status().back(), c.notice);
    // What the safe run found, above the notice; nothing of the fast run's verdict.
    const std::vector<std::string> verdict(board.status().begin(), board.status().end() - 1);
    for (const char* fastVerdict : {kCheckTargetAgain, kProcessFailed, "There are protected blocks."})
        EXPECT_THAT(verdict, Not(Contains(fastVerdict)));
    EXPECT_EQ(board.target.status.deviceName(), "CY8C27443 (16K)");
    if (c.command == Command::Read) {
        EXPECT_TRUE(HoldsTheFlash(*image, board.flash()));
    }
    if (c.command == Command::Program) {
        EXPECT_TRUE(HoldsTheFlash(*sent, board.flash()));
    }
    EXPECT_EQ(board.programmer().settings.wire, kFast) << "the user's choice is kept for the next command";
}

INSTANTIATE_TEST_SUITE_P(FastWireFaults, WireFallback, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// Commands that end as they ended, without the notice: the fault was not the
// wire's, the user chose the safe wire, or the safe wire failed too.
struct NoFallbackCase {
    const char* name;
    FastWireFault fault;
    const char* part; // empty: no part attached
    WireKind wire;
    Command command;
    TargetResult result;
    const char* entries;
    const char* says; // a status line of the end
};

const NoFallbackCase kNoFallbacks[] = {
    // The erase changed the part: a failed write is the program's end.
    {"WriteStepFails", FastWireFault::WriteCode, "CY8C27443", kFast, Command::Program, TargetResult::Failed,
     "fast fast", kProcessFailed},
    {"UsbTransferFailsAtEntry", FastWireFault::TransferFails, "CY8C27443", kFast, Command::Read, TargetResult::NoDevice,
     "fast", "USB transfer failed: INITIALIZE_1 timed out."},
    {"UsbTransferFailsAtRead", FastWireFault::BlockReadTransferFails, "CY8C27443", kFast, Command::Read,
     TargetResult::Failed, "fast", kProcessFailed},
    {"SafeWireChosen", FastWireFault::None, "", kSafe, Command::Identify, TargetResult::NoDevice, "safe",
     kCheckTargetAgain},
    {"SafeWireFindsNoPartEither", FastWireFault::None, "", kFast, Command::Read, TargetResult::NoDevice, "fast safe",
     kCheckTargetAgain},
};

class NoWireFallback : public ::testing::TestWithParam<NoFallbackCase> {};

TEST_P(NoWireFallback, EndsAsItEndedWithoutTheNotice)
{
    const NoFallbackCase& c = GetParam();
    FaultyBoard board(c.fault, 0x03, c.part);
    board.programmer().settings.wire = c.wire;
    auto image = c.command == Command::Program ? PatternImage(16 * 1024, kFlashSeed + 1) : std::make_unique<Image>();

    EXPECT_EQ(board.run(c.command, *image), c.result);
    EXPECT_EQ(board.entryWires(), c.entries);
    EXPECT_THAT(board.status(), Contains(c.says)) << board.target.status.statusText();
    for (const std::string& line : board.status())
        EXPECT_THAT(line, Not(HasSubstr("wire worked")));
    EXPECT_EQ(board.programmer().settings.wire, c.wire);
}

INSTANTIATE_TEST_SUITE_P(Ends, NoWireFallback, ::testing::ValuesIn(kNoFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// A part that really holds other data mismatches on both wires: the verify
// ends with the safe run's mismatches, and no notice.
TEST(NoWireFallback, MismatchesOnBothWiresEndTheVerify)
{
    FaultyBoard board(FastWireFault::None, 0, "CY8C27443");
    auto image = PatternImage(static_cast<int32_t>(board.flash().size()), kFlashSeed);
    board.flash()[100] ^= 0x01;
    EXPECT_EQ(board.run(Command::Verify, *image), TargetResult::Mismatches);
    EXPECT_EQ(board.entryWires(), "fast safe");
    EXPECT_THAT(board.status().front(), HasSubstr("1 mismatches found"));
    EXPECT_THAT(board.status().back(), HasSubstr("First difference at 0064"));
}

} // namespace
} // namespace vendrix
