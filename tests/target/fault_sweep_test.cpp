// SPDX-License-Identifier: GPL-3.0-or-later
// Every target command on a one-bank and a four-bank part, with a fault at
// every bridge call of its run: the bridge vanishes at call k, or the part
// stops answering from call k on. Each case must end with one of the
// command's failure texts, or, when nothing that mattered was lost, exactly
// as the run without a fault ends; a failed read keeps only whole blocks,
// each as the part holds it. The calls of each run are counted first, so
// the sweep follows whatever the commands send.

#include "testkit/target_loss.h"
#include "sweep_images.h"
#include "target_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vendrix {
namespace {

using testing::CopyOfTheFirstBanks;
using testing::CopyOfTheFlash;
using testing::EmptyImage;
using testing::NewProgram;
using testing::Protections;
using testing::SimulatedTarget;

enum class Fault { None, BridgeVanishes, TargetStopsAnswering };

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "no fault";
    case Fault::BridgeVanishes: return "bridge vanishes";
    case Fault::TargetStopsAnswering: return "target stops answering";
    }
    return "";
}

struct Outcome {
    TargetResult result = TargetResult::Done;
    std::string text; // the status box, timings blanked
    std::string deviceName;
    std::unique_ptr<Image> image = std::make_unique<Image>();
    std::vector<uint8_t> flash;
    std::vector<sim::Protection> protection;
    int calls = 0;
};

// The image each command starts from.
using ImageSetup = std::function<void(Image&, const std::vector<uint8_t>& flash)>;

struct Command {
    const char* name;
    std::function<TargetResult(Programmer&, Image&)> run;
    ImageSetup setup;
    std::vector<const char*> failureTexts; // regexes for the whole status box
};

// A lost bridge is named on the next line, and so is the release it
// prevented; identification may add the likely cause.
const char* const kNoDevice = "Check the target again(\n.+)*";
// A part that stops answering may also fail the check of its own checksums.
const char* const kFailed = "  Process failed\\. Try again(\nUSB transfer failed: [A-Za-z0-9_, -]+ lost the bridge\\.)?"
                            "(\n(The part was not erased|The part does not hold what was written|"
                            "The data (read|compared) are not the part's): the part's checksum of bank [0-9] is "
                            "0x[0-9A-F]{4}, not 0x[0-9A-F]{4}\\.)?"
                            "(\nThe part( did not finish writing block [0-9]+|'s write of block [0-9]+ ended with "
                            "code [0-9A-F]{2}|'s read of block [0-9]+ did not end)\\.)?"
                            "(\nThe target could not be released: [a-z ]+\\.)?";
const char* const kProtectedBlocks = "There are protected blocks\\.\r?\nProcess terminated\\.";
const char* const kMismatches = "(Data have different length\\.\n)?[0-9]+ mismatches found    \\(t\\)";

uint8_t FlashPattern(size_t i) { return static_cast<uint8_t>(i * 13 + 7 + i / 256); }

TargetResult RunRead(Programmer& p, Image& image, uint8_t mode, Programmer::RunKind kind)
{
    p.VerifyMode = mode;
    const TargetResult result = p.readOrVerify(image);
    p.finishRun(kind);
    return result;
}

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"identify", [](Programmer& p, Image&) { return p.checkAgain(); }, EmptyImage, {kNoDevice}},
        {"read",
         [](Programmer& p, Image& i) { return RunRead(p, i, 0, Programmer::RunKind::ReadOrVerify); },
         EmptyImage,
         {kNoDevice, kFailed, kProtectedBlocks}},
        {"verify",
         [](Programmer& p, Image& i) { return RunRead(p, i, 1, Programmer::RunKind::ReadOrVerify); },
         CopyOfTheFirstBanks,
         {kNoDevice, kFailed, kProtectedBlocks, kMismatches}},
        {"program",
         [](Programmer& p, Image& i) {
             const TargetResult result = p.program(i);
             p.finishRun(Programmer::RunKind::Program);
             return result;
         },
         NewProgram,
         {kNoDevice, kFailed}},
        {"erase", [](Programmer& p, Image&) { return p.erase(); }, EmptyImage, {kNoDevice, kFailed}},
        {"checksum", [](Programmer& p, Image& i) { return p.deviceChecksum(i); }, CopyOfTheFlash, {kNoDevice, kFailed}},
        {"secure", [](Programmer& p, Image& i) { return p.secure(i); }, Protections, {kNoDevice, kFailed}},
    };
    return commands;
}

std::string WithoutTimings(const std::string& text)
{
    static const std::regex timing(R"(\([0-9]+\.[0-9] s\.\))");
    return std::regex_replace(text, timing, "(t)");
}

Outcome RunCase(const std::string& part, const Command& command, Fault fault, int k)
{
    SimulatedTarget target(part);
    const auto chip = target.bridge->target(); // kept: a lost target is detached from the board
    // The sweep is about faults at every call, not busy times: the shortest
    // keep the pin reads of each write, and so the runs to sweep, few.
    chip->setBusyEnd(sim::BusyEnd::Shortest);
    auto& flash = chip->flash();
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = FlashPattern(i);
    Outcome outcome;
    command.setup(*outcome.image, flash);

    auto front = std::make_shared<sim::TargetLossBackend>(target.bridge, fault == Fault::TargetStopsAnswering ? k : -1);
    target.ch341 = Ch341Bridge(front);
    if (fault == Fault::BridgeVanishes)
        target.bridge->vanishAfterCalls(k);
    outcome.result = command.run(target.programmer, *outcome.image);

    outcome.calls = front->calls();
    outcome.text = WithoutTimings(target.status.statusText());
    outcome.deviceName = target.status.deviceName();
    outcome.flash = flash;
    for (size_t block = 0; block < flash.size() / 64; ++block)
        outcome.protection.push_back(chip->protection(static_cast<int>(block)));
    return outcome;
}

bool IsFailureText(const Command& command, const std::string& text)
{
    for (const char* pattern : command.failureTexts)
        if (std::regex_match(text, std::regex(pattern)))
            return true;
    return false;
}

// A part that stops answering while the host reads lets the host read back
// its own drive on SDATA, which no host can tell from data: the block being
// read, or the checksum being read, at that moment holds those bits. That is
// a limit of the wire, allowed here for these two cases only: the last block
// of a read and the value of a checksum.
bool DeafTargetLimit(const Command& command, Fault fault)
{
    const std::string name = command.name;
    return fault == Fault::TargetStopsAnswering && (name == "read" || name == "checksum");
}

std::string WithoutChecksumValue(const std::string& text)
{
    static const std::regex value("Device Checksum= 0x[0-9A-F]{4}");
    return std::regex_replace(text, value, "Device Checksum= 0x....");
}

std::string WithoutFailedRelease(const std::string& text)
{
    static const std::regex release("\nThe target could not be released: [a-z ]+\\.$");
    return std::regex_replace(text, release, "");
}

// The read's image: whole blocks, each as the part holds it, perhaps but the last.
std::string CheckReadImage(const Image& image, const std::vector<uint8_t>& flash, bool lastMayDiffer)
{
    const int32_t count = image.CodeCount;
    if (count % 64 != 0)
        return "the image holds " + std::to_string(count) + " bytes, not whole blocks";
    const int32_t vouched = lastMayDiffer && count > 0 ? count - 64 : count;
    if (!std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + vouched, flash.begin()))
        return "the image holds bytes the part does not";
    return "";
}

// What a faulty run may end with: a failure, told as one, or the very result
// of the run without a fault. Returns what is wrong, "" when nothing is.
std::string CheckCase(const Command& command, Fault fault, const Outcome& clean, const Outcome& faulty)
{
    const bool limit = DeafTargetLimit(command, fault);
    const bool isRead = std::string(command.name) == "read";
    if (faulty.result != TargetResult::Done) {
        if (!IsFailureText(command, faulty.text))
            return "ends with \"" + faulty.text + "\", no failure text";
        return isRead ? CheckReadImage(*faulty.image, faulty.flash, limit) : "";
    }
    // A bridge lost in the final release leaves the command's own end, with the line that says so.
    const auto shown = [&](const std::string& text) {
        const std::string own = WithoutFailedRelease(text);
        return limit ? WithoutChecksumValue(own) : own;
    };
    if (shown(faulty.text) != shown(clean.text) || faulty.deviceName != clean.deviceName)
        return "ends with \"" + faulty.text + "\" (" + faulty.deviceName + "), not as without the fault";
    if (faulty.flash != clean.flash)
        return "success told, but the flash differs";
    if (faulty.protection != clean.protection)
        return "success told, but the protection differs";
    if (faulty.image->CodeCount != clean.image->CodeCount)
        return "success told, but the image's length differs";
    if (isRead)
        return CheckReadImage(*faulty.image, faulty.flash, limit);
    if (faulty.image->CodeBuffer != clean.image->CodeBuffer)
        return "success told, but the image differs";
    return "";
}

struct SweepCase {
    const char* part; // a one-bank and a four-bank part
    size_t command;   // index into Commands()
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, FailsPlainlyAtEveryCall)
{
    const std::string part = GetParam().part;
    const Command& command = Commands().at(GetParam().command);
    const Outcome clean = RunCase(part, command, Fault::None, -1);
    ASSERT_EQ(clean.result, TargetResult::Done) << command.name << ": " << clean.text;
    ASSERT_GT(clean.calls, 0) << command.name;
    for (Fault fault : {Fault::BridgeVanishes, Fault::TargetStopsAnswering}) {
        int wrong = 0;
        for (int k = 0; k < clean.calls; ++k) {
            const std::string problem = CheckCase(command, fault, clean, RunCase(part, command, fault, k));
            if (problem.empty())
                continue;
            if (++wrong <= 3)
                ADD_FAILURE() << part << " " << command.name << ", " << FaultName(fault) << " at call " << k << " of "
                              << clean.calls << ": " << problem;
        }
        EXPECT_EQ(wrong, 0) << part << " " << command.name << ", " << FaultName(fault) << ": cases wrong of "
                            << clean.calls;
    }
}

std::vector<SweepCase> AllCases()
{
    std::vector<SweepCase> cases;
    for (const char* part : {"CY8C24423", "CY8C29466"})
        for (size_t c = 0; c < Commands().size(); ++c)
            cases.push_back({part, c});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Target, FaultSweep, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.part) + "_" + Commands().at(info.param.command).name;
});

} // namespace
} // namespace vendrix
