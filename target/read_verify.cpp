// SPDX-License-Identifier: GPL-3.0-or-later
// Read the part's flash into the image, or compare it with the image.

#include "image/listing.h"
#include "target/block_read.h"
#include "target/block_steps.h"
#include "target/elapsed_timer.h"
#include "target/programmer.h"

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

} // namespace

TargetResult Programmer::readOrVerify(Image& image)
{
    const bool verify = VerifyMode == 1;
    if (!enterTarget())
        return TargetResult::NoDevice;
    status_.setStatus(verify ? "Verifing data..." : "Reading data...");
    if (!verify) {
        status_.clearListing();
        image.CodeCount = 0;
        image.SecurityCount = 0; // protection is not read from the part
    }

    const ElapsedTimer timer;
    int32_t byteCounter = 0;
    int32_t mismatches = 0;
    bool imageCovered = false;
    const int32_t total = verify ? image.CodeCount : profile.FlashSizeKB * 1024;

    for (int bank = 0; bank < profile.BankCount && !imageCovered; ++bank) {
        selectBank(bank);
        bool readStarted = false; // the block's read went with the last block's fetch
        for (int block = 0; block < profile.BlocksPerBank && !imageCovered; ++block) {
            if (IsProgressBlock(block))
                status_.setProgress(ProgressPercent(byteCounter, total));
            if (StopRequest.load() == 1) {
                park();
                return TargetResult::Stopped;
            }
            if (!readStarted) {
                StartBlockRead(engine_, block);
                if (engine_.TransferFailed())
                    return endWithTransferFailure();
            }
            if (engine_.SampleBit(engine_.StreamLength + IsspEngine::kByteWindowAnswerClock) == 0) {
                // The part did not take the line for the read: taken for a protected block.
                status_.setStatus(kProtectedBlocks);
                park();
                return TargetResult::Protected;
            }
            if (engine_.SampleBit(engine_.StreamLength + engine_.PollLength - 1) == 1) {
                const bool completed = engine_.WaitSdataLow(kReadCompletionLimitUs);
                if (engine_.TransferFailed())
                    return endWithTransferFailure();
                if (!completed) {
                    status_.setStatus(kProcessFailed);
                    park();
                    return TargetResult::Failed;
                }
                engine_.BusyEndedByPinReads();
            }
            // A read-protected block runs the read too, but leaves code 01 and
            // the SRAM buffer as it was: its bytes come back but are not kept.
            // The next block's read rides with this block's fetch, unless the
            // bank or the image to compare ends here.
            readStarted = block + 1 < profile.BlocksPerBank && (!verify || byteCounter + 64 < image.CodeCount);
            const FetchedBlock fetched = readStarted ? FetchReadBlockAndStartNext(engine_, block + 1)
                                                     : FetchReadBlock(engine_);
            if (engine_.TransferFailed())
                return endWithTransferFailure(); // its bytes are not the part's
            if (fetched.returnCode != kReturnOk) {
                status_.setStatus(fetched.returnCode == kReturnProtected ? kProtectedBlocks : kProcessFailed);
                park();
                return fetched.returnCode == kReturnProtected ? TargetResult::Protected : TargetResult::Failed;
            }
            const SramBlock& data = fetched.data;
            for (uint8_t byte : data) {
                if (verify) {
                    if (byteCounter < image.CodeCount) {
                        if (byte != image.CodeBuffer[byteCounter])
                            ++mismatches;
                    } else {
                        imageCovered = true;
                    }
                } else if (image.CodeCount < kCodeBufferSize) {
                    image.CodeBuffer[image.CodeCount++] = byte;
                }
                ++byteCounter;
            }
            if (verify && mismatches != 0)
                status_.setStatus("Verifing data... (" + std::to_string(mismatches) + " mismatches)");
            if (!verify)
                status_.addListing(BlockListing(image, settings.listingHex));
        }
    }

    const std::string seconds = FormatSeconds(timer.seconds());
    status_.setProgress(0);
    if (verify) {
        const std::string verdict = mismatches == 0 ? "Data are equal    ("
                                                    : std::to_string(mismatches) + " mismatches found    (";
        status_.setStatus(verdict + seconds + " s.)");
        if (byteCounter != image.CodeCount)
            status_.insertStatusLine("Data have different length.");
    } else {
        status_.setStatus(std::to_string(image.CodeCount) + " bytes read    (" + seconds + " s.)");
    }
    park();
    return mismatches == 0 ? TargetResult::Done : TargetResult::Mismatches;
}

} // namespace vendrix
