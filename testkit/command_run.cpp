// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/command_run.h"

#include "image/hex_text.h"
#include "testkit/flash_checks.h"

#include <algorithm>

namespace vendrix::testing {

// Drives one target command on a simulated part and judges afterwards whether its claim matches
// the part's memory. A run goes FillWithPattern, SetUpImage, RunCommand, then OutcomeProblem,
// which sends a Done to SuccessProblem, checks Protected and Mismatches against the part, and
// hands the other endings to FailureProblem once they show a reason. The caller has to copy the
// flash before the command, since a failed program is judged against that copy. The judges return
// the problem's text, or an empty string when they find none.
const char* CommandName(Command command)
{
    switch (command) {
    case Command::Identify: return "identify";
    case Command::Read: return "read";
    case Command::Verify: return "verify";
    case Command::Program: return "program";
    case Command::Erase: return "erase";
    case Command::Checksum: return "checksum";
    case Command::Secure: return "secure";
    }
    return "";
}

// The i / 256 term keeps the pattern from repeating every 256 bytes, so that data taken 256 bytes
// off shows: byte 0 is 7, byte 256 is 3328 + 7 + 1 = 3336, which is 8 in a byte.
uint8_t FlashPattern(size_t i) { return static_cast<uint8_t>(i * 13 + 7 + i / 256); }

void FillWithPattern(sim::SimulatedPsoc1& chip)
{
    auto& flash = chip.flash();
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = FlashPattern(i);
}

// size is not checked here: it must fit the image's buffer and, for a verify, the flash. Commands
// without a case leave the image as it came.
void SetUpImage(Command command, Image& image, const std::vector<uint8_t>& flash, int32_t size)
{
    switch (command) {
    case Command::Verify:
        std::copy(flash.begin(), flash.begin() + size, image.CodeBuffer.begin());
        image.CodeCount = size;
        break;
    case Command::Program:
        // Differs from FlashPattern from the first byte on (1, 6, 11 against 7, 20, 33), so old
        // flash left in place does not pass for programmed.
        for (int32_t i = 0; i < size; ++i)
            image.CodeBuffer[i] = static_cast<uint8_t>(i * 5 + 1);
        image.CodeCount = size;
        break;
    case Command::Secure:
        // A security byte holds four 2-bit modes, one per 64-byte block, hence one byte for 256
        // bytes of flash. Byte 1 is 0x35, which gives blocks 4 to 7 the modes 1, 1, 3 and 0.
        image.SecurityCount = static_cast<int32_t>(flash.size() / 256);
        for (int32_t j = 0; j < image.SecurityCount; ++j)
            image.SecurityBuffer[j] = static_cast<uint8_t>(j * 0x35);
        break;
    default: break;
    }
}

TargetResult RunCommand(Command command, Programmer& p, Image& image)
{
    TargetResult result = TargetResult::Done;
    switch (command) {
    case Command::Identify: return p.checkAgain();
    case Command::Read:
    case Command::Verify:
        // Read and verify share one call and are told apart by this flag, so it is set on each
        // run, before the call. finishRun then follows a failure as well as a success.
        p.VerifyMode = command == Command::Verify ? 1 : 0;
        result = p.readOrVerify(image);
        p.finishRun(Programmer::RunKind::ReadOrVerify);
        return result;
    case Command::Program:
        result = p.program(image);
        p.finishRun(Programmer::RunKind::Program);
        return result;
    case Command::Erase: return p.erase();
    case Command::Checksum: return p.deviceChecksum(image);
    case Command::Secure: return p.secure(image);
    }
    return result;
}

bool HasStatusLineStartingWith(const StatusLog& status, const std::string& start)
{
    return std::any_of(status.statusLines().begin(), status.statusLines().end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

namespace {

bool Erased(const std::vector<uint8_t>& flash, size_t from)
{
    return std::all_of(flash.begin() + static_cast<ptrdiff_t>(std::min(from, flash.size())), flash.end(),
                       [](uint8_t b) { return b == 0; });
}

bool AnyBlockProtected(const sim::SimulatedPsoc1& chip)
{
    for (int b = 0; b < static_cast<int>(chip.flash().size() / 64); ++b)
        if (chip.protection(b) != sim::Protection::U)
            return true;
    return false;
}

} // namespace

std::string SuccessProblem(Command command, const StatusLog& status, const sim::SimulatedPsoc1& chip,
                           const Image& image)
{
    const auto& flash = chip.flash();
    const auto count = static_cast<size_t>(image.CodeCount);
    switch (command) {
    case Command::Identify:
        if (status.deviceName().rfind(chip.part().name, 0) != 0)
            return "identified as " + status.deviceName();
        break;
    case Command::Read:
        if (count != flash.size() || !std::equal(flash.begin(), flash.end(), image.CodeBuffer.begin()))
            return "the bytes read are not the part's";
        break;
    case Command::Verify:
        if (!std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, flash.begin()))
            return "verified equal, but the part differs";
        break;
    case Command::Program:
        if (!std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, flash.begin()))
            return "programmed, but the part does not hold the image";
        // Rounded up to a whole block, which leaves the rest of the image's last block out of the
        // check: 100 bytes give 163 / 64 = 2 blocks, so zeros must begin at 128.
        if (!Erased(flash, (count + 63) / 64 * 64))
            return "programmed, but the part is not erased past the image";
        break;
    case Command::Erase:
        if (!Erased(flash, 0))
            return "erased, but the part is not";
        break;
    case Command::Checksum: {
        unsigned sum = 0;
        for (uint8_t byte : flash)
            sum += byte;
        const std::string want = "Device Checksum= 0x" + HexText(sum & 0xFFFFu, 4);
        if (status.statusLines().empty() || status.statusLines().front() != want)
            return "checksum told as " + status.statusText() + ", the part's is " + want;
        break;
    }
    case Command::Secure:
        for (size_t block = 0; block < flash.size() / 64; ++block) {
            // Block 6 takes byte 1 shifted by 4: 0x35 >> 4 is 3. The result is compared as a
            // number, so the values of sim::Protection must match the 2-bit modes.
            const int mode = (image.SecurityBuffer[block / 4] >> (2 * (block % 4))) & 3;
            if (static_cast<int>(chip.protection(static_cast<int>(block))) != mode)
                return "secured, but block " + std::to_string(block) + " has another mode";
        }
        break;
    }
    return {};
}

std::string FailureProblem(Command command, const sim::SimulatedPsoc1& chip, const Image& image,
                           const std::vector<uint8_t>& before)
{
    const auto& flash = chip.flash();
    if (command == Command::Read) {
        // A read that stopped early may keep whole blocks only, and these must equal the part's
        // first bytes.
        if (image.CodeCount % 64 != 0 ||
            !std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, flash.begin()))
            return "a failed read kept bytes that are not the part's";
    }
    if (command == Command::Program && flash != before && !EachBlockAsBeforeOrErased(flash, before)) {
        const auto count = static_cast<size_t>(image.CodeCount);
        size_t written = 0;
        // The first byte that differs marks the failed block, which must be zero from its start:
        // with 200 bytes and a difference at 130, from 130 - 2 = 128. With no difference, zeros
        // must begin at 256.
        while (written < count && flash[written] == image.CodeBuffer[written])
            ++written;
        // Erased from the block that failed, or past the image when every block went in.
        const size_t erasedFrom = written < count ? written - written % 64 : (count + 63) / 64 * 64;
        if (!Erased(flash, erasedFrom))
            return "a failed program left flash that is neither written nor erased";
    }
    return {};
}

std::string OutcomeProblem(Command command, TargetResult result, const StatusLog& status,
                           const sim::SimulatedPsoc1& chip, const Image& image, const std::vector<uint8_t>& before)
{
    if (result == TargetResult::Done)
        return SuccessProblem(command, status, chip, image);
    if (result == TargetResult::Protected && !AnyBlockProtected(chip))
        return "\"There are protected blocks.\" on a part with none";
    if (result == TargetResult::Mismatches) {
        const auto& flash = chip.flash();
        const auto count = std::min(static_cast<size_t>(image.CodeCount), flash.size());
        if (std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + static_cast<ptrdiff_t>(count),
                       flash.begin()))
            return "mismatches told where the part holds the image: " + status.statusText();
        return {};
    }
    const auto& lines = status.statusLines();
    // The size test comes first, as it guards lines[0]; a headline alone is not enough, a second
    // line has to follow it.
    const bool reasoned = lines.size() >= 2 && (lines[0] == kProcessFailed || lines[0] == kCheckTargetAgain ||
                                                lines[0].rfind("There are protected blocks.", 0) == 0);
    if (!reasoned)
        return "ended without a reason: " + status.statusText();
    return FailureProblem(command, chip, image, before);
}

} // namespace vendrix::testing
