// SPDX-License-Identifier: GPL-3.0-or-later
// Program the image into the part: erase it, then write block by block
// (a block of all 00 is left to the erase unless every block is asked for).

#include "issp/packed_transfer.h"
#include "target/block_steps.h"
#include "target/elapsed_timer.h"
#include "target/programmer.h"

#include "image/hex_text.h"
#include "target/vectors.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vendrix {
namespace {

// The 64 bytes of the block that starts at `first`, filled up with 00 past the image.
SramBlock BlockData(const Image& image, int32_t first)
{
    SramBlock data{};
    for (int n = 0; n < 64; ++n) {
        const int32_t p = first + n;
        data[n] = p < image.CodeCount ? image.CodeBuffer[p] : 0x00;
    }
    return data;
}

bool IsBlank(const SramBlock& data)
{
    return std::all_of(data.begin(), data.end(), [](uint8_t byte) { return byte == 0x00; });
}

} // namespace

TargetResult Programmer::program(const Image& image)
{
    changeStarted_ = false;
    BytesWritten = 0;
    if (image.CodeCount == 0)
        return TargetResult::NothingToDo;
    // An image the part cannot hold is refused before anything changes in it.
    if (!enterTarget())
        return TargetResult::NoDevice;
    if (const std::string tooLarge = ImageTooLargeText(image, profile); !tooLarge.empty()) {
        status_.setStatus(tooLarge);
        status_.addStatusLine("Nothing was erased or written.");
        park();
        return TargetResult::Incomplete;
    }
    if (stoppedBeforeChange())
        return TargetResult::Stopped;
    // Blocks are written only into a part seen erased: the sums checked below
    // take every block not written for 00.
    const TargetResult erased = eraseEnteredPart();
    if (erased != TargetResult::Done)
        return erased;
    if (releaseDue()) {
        // The erase step's release failed: the bridge did not do as asked.
        status_.setStatus(kProcessFailed);
        status_.addStatusLine("USB transfer failed: " + engine_.ParkFailure + ".");
        return TargetResult::Failed;
    }
    if (!enterTarget())
        return TargetResult::NoDevice;
    status_.setStatus("Programming...");

    const ElapsedTimer timer(engine_.bridge());
    BytesWritten = 0;
    bool imageWritten = false;
    // Per bank: the blocks written from its first on, and the sum of their bytes.
    std::vector<int> blocksWritten(profile.BankCount, 0);
    std::vector<uint16_t> sumsWritten(profile.BankCount, 0);
    for (int bank = 0; bank < profile.BankCount && !imageWritten; ++bank) {
        selectBank(bank);
        for (int block = 0; block < profile.BlocksPerBank && !imageWritten; ++block) {
            if (IsProgressBlock(block))
                status_.setProgress(ProgressPercent(BytesWritten, image.CodeCount));
            if (StopRequest.load() == 1) {
                park();
                return TargetResult::Stopped;
            }
            const SramBlock data = BlockData(image, BytesWritten);
            BytesWritten += 64;
            ++blocksWritten[bank];
            for (uint8_t byte : data)
                sumsWritten[bank] = static_cast<uint16_t>(sumsWritten[bank] + byte);
            imageWritten = BytesWritten >= image.CodeCount;
            // Erased flash reads 00 and the part's sums saw this part erased:
            // a blank block holds its bytes already; the sums below still count it.
            if (IsBlank(data) && !settings.writeBlankBlocks)
                continue;
            // The block's bytes, its number and the write call in one transfer.
            engine_.LoadVector(WRITE_BYTE, 0); // names the loads
            AppendSramBlockWrite(engine_, data);
            const int at = engine_.AppendVector(SET_BLOCK);
            engine_.PatchField(at + kSetBlockField, 8, static_cast<uint32_t>(block));
            engine_.AppendVector(*profile.ProgramBlockVector, 308);
            engine_.SendPolledVectors(IsspEngine::kByteTakeLineWindow);
            const int number = bank * profile.BlocksPerBank + block;
            if (const std::optional<TargetResult> ended = endUnlessWritten(number))
                return *ended;
        }
    }

    // A write's return code is one sample on the wire; the part's own sums
    // tell whether every block holds what was sent.
    if (const std::optional<TargetResult> ended = confirmSums(blocksWritten, sumsWritten,
                                                              "The part does not hold what was written"))
        return *ended;

    const std::string seconds = FormatSeconds(timer.seconds());
    status_.setProgress(0);
    status_.setStatus(std::to_string(image.CodeCount) + " bytes written    (" + seconds + " s.)");
    park();
    return TargetResult::Done;
}

// After a block's write call: the part took the line, let it go and left
// return code 00; else the command ends saying which of these failed.
std::optional<TargetResult> Programmer::endUnlessWritten(int block)
{
    const bool completed = engine_.SromCompleted();
    const uint8_t code = completed ? ReadReturnCode(engine_) : kReturnOk;
    if (completed && code == kReturnOk)
        return std::nullopt;
    std::optional<TargetResult> ended = endUnless(false);
    if (ended == TargetResult::Failed && !engine_.TransferFailed())
        status_.addStatusLine(completed ? "The part's write of block " + std::to_string(block) + " ended with code " +
                                              HexText(code, 2) + "."
                                        : "The part did not finish writing block " + std::to_string(block) + ".");
    return ended;
}

std::string ImageTooLargeText(const Image& image, const TargetProfile& profile)
{
    const int32_t flashBytes = profile.FlashSizeKB * 1024;
    if (profile.FlashSizeKB <= 0 || image.CodeCount <= flashBytes)
        return {};
    // The name without its size in brackets: "CY8C29466 (32K)" is named CY8C29466.
    const std::string name = profile.DeviceName.substr(0, profile.DeviceName.find(" ("));
    return "The image holds " + std::to_string((image.CodeCount + 1023) / 1024) + " KB; the " + name + " has " +
           std::to_string(profile.FlashSizeKB) + " KB.";
}

} // namespace vendrix
