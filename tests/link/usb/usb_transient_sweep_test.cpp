// SPDX-License-Identifier: GPL-3.0-or-later
// Every target command on a one-bank and a four-bank part over USB, with one
// transient fault of each kind at transfer k and every other transfer
// healthy. A command whose transfer failed never reports success (a failed
// release after the command's own text aside), stops at once with only the
// release after the fault, keeps only what the part holds, and a program
// leaves every block after the failed one erased. The transfer counts come
// from a clean run of each command.

#include "testkit/flash_checks.h"
#include "image/image.h"
#include "sweep_images.h"
#include "usb_fault_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vendrix {
namespace {

using testing::CopyOfTheFirstBanks;
using testing::CopyOfTheFlash;
using testing::EmptyImage;
using testing::FaultyUsbTarget;
using testing::NewProgram;
using testing::Protections;
using testing::TransientFault;

struct Command {
    const char* name;
    std::function<TargetResult(Programmer&, Image&)> run;
    std::function<void(Image&, const std::vector<uint8_t>& flash)> setup;
    int releases; // parks at the end of the command, the worker's included
};

TargetResult RunRead(Programmer& p, Image& image, uint8_t mode)
{
    p.VerifyMode = mode;
    const TargetResult result = p.readOrVerify(image);
    p.finishRun(Programmer::RunKind::ReadOrVerify);
    return result;
}

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"identify", [](Programmer& p, Image&) { return p.checkAgain(); }, EmptyImage, 1},
        {"read", [](Programmer& p, Image& i) { return RunRead(p, i, 0); }, EmptyImage, 2},
        {"verify", [](Programmer& p, Image& i) { return RunRead(p, i, 1); }, CopyOfTheFirstBanks, 2},
        {"program",
         [](Programmer& p, Image& i) {
             const TargetResult result = p.program(i);
             p.finishRun(Programmer::RunKind::Program);
             return result;
         },
         NewProgram, 2},
        {"erase", [](Programmer& p, Image&) { return p.erase(); }, EmptyImage, 1},
        {"checksum", [](Programmer& p, Image& i) { return p.deviceChecksum(i); }, CopyOfTheFlash, 1},
        {"secure", [](Programmer& p, Image& i) { return p.secure(i); }, Protections, 1},
    };
    return commands;
}

struct Outcome {
    TargetResult result = TargetResult::Done;
    std::string text;
    std::string deviceName;
    std::unique_ptr<Image> image = std::make_unique<Image>();
    std::vector<uint8_t> flash;
    std::vector<sim::Protection> protection;
    long transfers = 0;
    long firedAt = -1;
    bool struckRelease = false; // the failed transfer was one of a release
};

std::string WithoutTimings(const std::string& text)
{
    static const std::regex timing(R"(\([0-9]+\.[0-9] s\.\))");
    return std::regex_replace(text, timing, "(t)");
}

Outcome RunCase(const std::string& part, const Command& command, TransientFault fault, long k)
{
    FaultyUsbTarget t(part);
    Outcome outcome;
    command.setup(*outcome.image, t.chip().flash());
    if (k >= 0)
        t.fault->arm(fault, k);
    outcome.result = command.run(t.programmer, *outcome.image);
    outcome.text = WithoutTimings(t.status.statusText());
    outcome.deviceName = t.status.deviceName();
    outcome.flash = t.chip().flash();
    for (size_t block = 0; block < outcome.flash.size() / 64; ++block)
        outcome.protection.push_back(t.chip().protection(static_cast<int>(block)));
    outcome.transfers = t.fault->transfers();
    outcome.firedAt = t.fault->firedAt();
    outcome.struckRelease = testing::IsRelease(t.fault->struck());
    return outcome;
}

const std::regex& FailureText()
{
    static const std::regex text(
        "(  Process failed\\. Try again|Check the target again)\n"
        "USB transfer failed: [A-Za-z0-9_, -]+ (timed out|stalled|overflowed|came back short|lost the bridge)\\."
        "(\nThe target could not be released: [a-z ]+\\.)?");
    return text;
}

const std::regex& ReleaseLine()
{
    static const std::regex line("\nThe target could not be released: (pin release|stream mode) [a-z ]+\\.$");
    return line;
}

bool SameEnd(const Outcome& clean, const Outcome& faulty)
{
    return faulty.result == clean.result && faulty.deviceName == clean.deviceName && faulty.flash == clean.flash &&
           faulty.protection == clean.protection && faulty.image->CodeCount == clean.image->CodeCount &&
           faulty.image->CodeBuffer == clean.image->CodeBuffer;
}

// A program that failed: the image's blocks up to some block, then erased flash;
// or, when the erase step itself failed, perhaps the flash as it was.
std::string CheckProgramFlash(const Outcome& faulty, const std::vector<uint8_t>& before, bool inEraseStep)
{
    // A fault in the erase step may reset the part in the middle of
    // EraseAll: each block is then as it was, or erased.
    if (inEraseStep && testing::EachBlockAsBeforeOrErased(faulty.flash, before))
        return "";
    size_t written = 0;
    const auto& image = *faulty.image;
    while (written < static_cast<size_t>(image.CodeCount) && faulty.flash[written] == image.CodeBuffer[written])
        ++written;
    written -= written % 64;
    if (!std::all_of(faulty.flash.begin() + static_cast<ptrdiff_t>(written), faulty.flash.end(),
                     [](uint8_t b) { return b == 0; }))
        return "a block after the failed one is not erased";
    return "";
}

std::string CheckCase(const Command& command, const Outcome& clean, const Outcome& faulty,
                      const std::vector<uint8_t>& before, long eraseTransfers)
{
    if (faulty.firedAt < 0) // the fault did not apply to that transfer
        return SameEnd(clean, faulty) && faulty.text == clean.text ? "" : "ends otherwise with no fault";
    const long after = faulty.transfers - faulty.firedAt - 1;
    if (after > 2L * command.releases)
        return std::to_string(after) + " transfers after the fault";
    if (std::regex_match(faulty.text, FailureText())) {
        if (faulty.result != TargetResult::Failed && faulty.result != TargetResult::NoDevice)
            return "failure told, but the result says otherwise";
        const std::string name = command.name;
        if (name == "read" &&
            !std::equal(faulty.image->CodeBuffer.begin(), faulty.image->CodeBuffer.begin() + faulty.image->CodeCount,
                        faulty.flash.begin()))
            return "the read kept bytes the part does not hold";
        if (name == "program")
            return CheckProgramFlash(faulty, before, faulty.firedAt < eraseTransfers);
        return "";
    }
    // Only a release failed: the command's own end, with the line that says
    // so when it was the last release (a program's erase step is followed
    // by the program's own entry, which sets every pin again).
    if (!faulty.struckRelease)
        return "ends with \"" + faulty.text + "\" after a failed transfer";
    const std::string own = std::regex_replace(faulty.text, ReleaseLine(), "");
    if (own != clean.text || !SameEnd(clean, faulty))
        return "ends with \"" + faulty.text + "\", not as without the fault";
    const bool finalRelease = faulty.firedAt >= clean.transfers - 2L * command.releases;
    if (finalRelease && own == faulty.text)
        return "the failed release is not reported";
    return "";
}

struct FaultAt {
    long k;
    TransientFault fault;
};

// Every kind of fault at every transfer of a short run. Of a long one (a
// whole read of a four-bank part has thousands) every kind at the first 16
// transfers (entry) and the last 6 (the releases), and 24 transfers spread
// over the middle, the kinds taken in turn, with a step that is no multiple
// of a block's transfers, so each kind of transfer of a block is met.
std::vector<FaultAt> SweepPoints(long count)
{
    constexpr long kFirst = 16;
    constexpr long kLast = 6;
    constexpr long kMiddle = 24;
    constexpr long kKinds = std::size(testing::kTransientFaults);
    std::vector<FaultAt> points;
    const auto everyKind = [&points](long k) {
        for (TransientFault fault : testing::kTransientFaults)
            points.push_back({k, fault});
    };
    if (count <= kFirst + kLast + kMiddle) {
        for (long k = 0; k < count; ++k)
            everyKind(k);
        return points;
    }
    for (long k = 0; k < kFirst; ++k)
        everyKind(k);
    const long span = count - kFirst - kLast;
    for (long i = 0; i < kMiddle; ++i)
        points.push_back({kFirst + (i * span) / kMiddle + i % 7, testing::kTransientFaults[i % kKinds]});
    for (long k = count - kLast; k < count; ++k)
        everyKind(k);
    return points;
}

struct SweepCase {
    const char* part;
    size_t command;
};

class TransientSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(TransientSweep, NoSuccessAfterAFailedTransfer)
{
    const std::string part = GetParam().part;
    const Command& command = Commands().at(GetParam().command);
    const Outcome clean = RunCase(part, command, TransientFault::Stall, -1);
    ASSERT_EQ(clean.result, TargetResult::Done) << command.name << ": " << clean.text;
    ASSERT_EQ(clean.firedAt, -1);
    const long eraseTransfers = RunCase(part, Commands().at(4), TransientFault::Stall, -1).transfers;
    std::vector<uint8_t> before;
    {
        FaultyUsbTarget fresh(part);
        before = fresh.chip().flash();
    }

    int wrong = 0;
    std::map<TransientFault, int> fired;
    const std::vector<FaultAt> points = SweepPoints(clean.transfers);
    for (const auto& [k, fault] : points) {
        const Outcome faulty = RunCase(part, command, fault, k);
        fired[fault] += faulty.firedAt >= 0;
        const std::string problem = CheckCase(command, clean, faulty, before, eraseTransfers);
        if (problem.empty())
            continue;
        if (++wrong <= 5)
            ADD_FAILURE() << part << " " << command.name << ", " << testing::TransientFaultName(fault)
                          << " at transfer " << k << " of " << clean.transfers << ": " << problem;
    }
    EXPECT_EQ(wrong, 0) << part << " " << command.name << ": " << wrong << " of " << points.size() << " cases wrong";
    for (TransientFault fault : testing::kTransientFaults)
        EXPECT_GT(fired[fault], 0) << testing::TransientFaultName(fault) << " never struck";
}

std::vector<SweepCase> AllCases()
{
    std::vector<SweepCase> cases;
    for (const char* part : {"CY8C24423", "CY8C29466"})
        for (size_t c = 0; c < Commands().size(); ++c)
            cases.push_back({part, c});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Usb, TransientSweep, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.part) + "_" + Commands().at(info.param.command).name;
});

} // namespace
} // namespace vendrix
