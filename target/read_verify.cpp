// SPDX-License-Identifier: GPL-3.0-or-later
// Read the part's flash into the image, or compare it with the image.

#include "image/hex_text.h"
#include "image/listing.h"
#include "target/block_read.h"
#include "target/block_steps.h"
#include "target/elapsed_timer.h"
#include "target/programmer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace vendrix {
namespace {

constexpr const char* kProtectedBlocks = "There are protected blocks.\r\nProcess terminated.";

// Eight listing rows of the block that ends at image.CodeCount.
std::string BlockListing(const Image& image, bool hex)
{
    std::string text;
    const int32_t first = image.CodeCount - 64;
    for (int r = 0; r < 8; ++r) {
        if (r)
            text += "\r\n";
        const int32_t address = first + r * 8;
        text += ListingRow(static_cast<uint32_t>(address), image.CodeBuffer.data() + address, 8, hex);
    }
    return text;
}

// The part refused the read, did not end it, or ran it and did not answer 00.
bool BlockNotRead(const BatchedRead& read)
{
    return !read.tookLine || !read.ended || read.fetched.returnCode != kReturnOk;
}

} // namespace

// Reads one block on its own: starts the read, waits for it to end past
// the window if need be, and fetches it; a result when the command ends there.
std::optional<TargetResult> Programmer::readBlockAlone(int block, BatchedRead& read)
{
    StartBlockRead(engine_, block);
    if (engine_.TransferFailed())
        return endWithTransferFailure();
    read.tookLine = engine_.SampleBit(engine_.StreamLength + engine_.AnswerClock()) == 1;
    read.ended = true;
    if (!read.tookLine)
        return std::nullopt;
    if (engine_.SampleBit(engine_.StreamLength + engine_.PollLength - 1) == 1) {
        if (const std::optional<TargetResult> ended = waitForReadEnd(kReadCompletionLimitUs))
            return ended;
    }
    read.fetched = FetchReadBlock(engine_);
    return std::nullopt;
}

// Waits with pin reads for a block read to let go of the line; a result
// when the command ends there.
std::optional<TargetResult> Programmer::waitForReadEnd(double limitUs)
{
    if (const std::optional<TargetResult> ended = endUnless(engine_.WaitSdataLow(limitUs)))
        return ended;
    engine_.BusyEndedByPinReads();
    return std::nullopt;
}

TargetResult Programmer::readOrVerify(Image& image)
{
    const bool verify = VerifyMode == 1;
    BytesRead = 0;
    if (!enterTarget())
        return TargetResult::NoDevice;
    status_.setStatus(verify ? "Verifing data..." : "Reading data...");
    // A read fills an image of its own, which replaces the caller's only
    // when every block was read and confirmed: a read that stops keeps
    // the caller's data. Protection is not read from the part.
    std::unique_ptr<Image> readImage;
    if (!verify) {
        status_.clearListing();
        readImage = std::make_unique<Image>();
    }
    Image& filled = verify ? image : *readImage;

    const ElapsedTimer timer(engine_.bridge());
    int32_t byteCounter = 0;
    int32_t mismatches = 0;
    std::string firstMismatch; // where the part first differs from the image, for the verdict
    bool imageCovered = false;
    const int32_t total = verify ? image.CodeCount : profile.FlashSizeKB * 1024;

    // How a block's read ended: its data, or the result that ends the command.
    struct BlockVerdict {
        std::optional<TargetResult> end;
        const SramBlock* data = nullptr;
    };
    const auto judge = [&](int block, bool tookLine, const FetchedBlock& fetched) -> BlockVerdict {
        // The part did not take the line for the read: taken for a protected block.
        if (!tookLine) {
            status_.setStatus(kProtectedBlocks);
            return {TargetResult::Protected};
        }
        // A read-protected block runs the read too, but leaves code 01 and
        // the SRAM buffer as it was: its bytes come back but are not kept.
        if (fetched.returnCode != kReturnOk) {
            if (fetched.returnCode == kReturnProtected) {
                status_.setStatus(kProtectedBlocks);
                return {TargetResult::Protected};
            }
            status_.setStatus(kProcessFailed);
            status_.addStatusLine("The part's read of block " + std::to_string(block) + " ended with code " +
                                  HexText(fetched.returnCode, 2) + " (asked twice).");
            return {TargetResult::Failed};
        }
        return {std::nullopt, &fetched.data};
    };
    const auto keep = [&](const SramBlock& data) {
        for (uint8_t byte : data) {
            if (verify) {
                if (byteCounter < image.CodeCount) {
                    if (byte != image.CodeBuffer[byteCounter] && mismatches++ == 0)
                        firstMismatch = "First difference at " + HexText(static_cast<uint32_t>(byteCounter), 4) +
                                        ": image " + HexText(image.CodeBuffer[byteCounter], 2) + ", part " +
                                        HexText(byte, 2) + ".";
                } else {
                    imageCovered = true;
                }
            } else if (filled.CodeCount < kCodeBufferSize) {
                filled.CodeBuffer[filled.CodeCount++] = byte;
            }
            ++byteCounter;
            ++BytesRead;
        }
        if (verify && mismatches != 0)
            status_.setStatus("Verifing data... (" + std::to_string(mismatches) + " mismatches)");
        if (!verify)
            status_.addListing(BlockListing(filled, settings.listingHex));
    };

    // Per bank: the blocks read from its first on, and the sum of their bytes.
    std::vector<int> blocksRead(profile.BankCount, 0);
    std::vector<uint16_t> sumsRead(profile.BankCount, 0);
    for (int bank = 0; bank < profile.BankCount && !imageCovered; ++bank) {
        selectBank(bank);
        int block = 0;
        while (block < profile.BlocksPerBank && !imageCovered) {
            if (StopRequest.load() == 1) {
                park();
                return TargetResult::Stopped;
            }
            int count = std::min(kBlocksPerReadTransfer, profile.BlocksPerBank - block);
            if (verify)
                count = std::min(count, std::max(1, (image.CodeCount - byteCounter + 63) / 64));
            const std::vector<BatchedRead> reads = ReadBlocks(engine_, block, count, kReadCompletionLimitUs);
            if (engine_.TransferFailed())
                return endWithTransferFailure(); // its bytes are not the part's
            for (BatchedRead read : reads) {
                if (IsProgressBlock(block))
                    status_.setProgress(ProgressPercent(byteCounter, total));
                // A part that never let go of the line gets nothing more.
                if (read.tookLine && !read.ended) {
                    const std::optional<TargetResult> ended = endUnless(false);
                    if (ended == TargetResult::Failed && !engine_.TransferFailed())
                        status_.addStatusLine("The part's read of block " +
                                              std::to_string(bank * profile.BlocksPerBank + block) + " did not end.");
                    if (ended)
                        return *ended;
                }
                // One sample or one return code is no verdict of the part:
                // a block not read is asked again, and only a second
                // answer says it is protected (or failed). The rest of the
                // batch is read again after it.
                const bool askedAgain = BlockNotRead(read);
                if (askedAgain) {
                    if (const std::optional<TargetResult> ended = readBlockAlone(block, read))
                        return *ended;
                }
                const BlockVerdict verdict = judge(bank * profile.BlocksPerBank + block, read.tookLine, read.fetched);
                if (verdict.end) {
                    park();
                    return *verdict.end;
                }
                keep(*verdict.data);
                ++blocksRead[bank];
                for (uint8_t byte : *verdict.data)
                    sumsRead[bank] = static_cast<uint16_t>(sumsRead[bank] + byte);
                ++block;
                if (imageCovered || askedAgain)
                    break;
            }
        }
    }

    // A return code or a data bit is one sample on the wire; the part's own
    // sums over the blocks read tell whether the bytes are the part's.
    if (const std::optional<TargetResult> ended = confirmSums(blocksRead, sumsRead,
                                                              verify ? "The data compared are not the part's"
                                                                     : "The data read are not the part's"))
        return *ended;

    const std::string seconds = FormatSeconds(timer.seconds());
    status_.setProgress(0);
    if (verify) {
        const std::string verdict = mismatches == 0 ? "Data are equal    ("
                                                    : std::to_string(mismatches) + " mismatches found    (";
        status_.setStatus(verdict + seconds + " s.)");
        if (byteCounter != image.CodeCount)
            status_.insertStatusLine("Data have different length.");
        if (mismatches != 0)
            status_.addStatusLine(firstMismatch);
    } else {
        status_.setStatus(std::to_string(filled.CodeCount) + " bytes read    (" + seconds + " s.)");
        image = filled;
    }
    park();
    return mismatches == 0 ? TargetResult::Done : TargetResult::Mismatches;
}

} // namespace vendrix
