// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One programmer with its target: the engine, the reset box, the profile of
// the identified part and the commands on the target. Every command reports
// through the StatusSink and ends with the target parked.

#include "common/status_sink.h"
#include "image/image.h"
#include "issp/issp_engine.h"
#include "issp/reset_box.h"
#include "target/entry_trace.h"
#include "target/target_profile.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vendrix {

struct BatchedRead;

// "The image holds 64 KB; the CY8C29466 has 32 KB." when the image's code
// runs past the flash of the part the profile describes; empty otherwise.
std::string ImageTooLargeText(const Image& image, const TargetProfile& profile);

// Status texts shared by the target commands.
inline constexpr const char* kDeviceNotFound = "  Device not found ";
inline constexpr const char* kCheckTargetAgain = "Check the target again";
inline constexpr const char* kProcessFailed = "  Process failed. Try again";
inline constexpr const char* kReady = "Ready";
inline constexpr const char* kNothingChanged = "Nothing was erased or written.";

// How a target command ended; the status box says the same in words.
enum class TargetResult {
    Done,        // read, verified equal, written, erased, checksummed, protected
    NothingToDo, // programming an empty image
    NoDevice,    // "Check the target again"
    Failed,      // "  Process failed. Try again"
    Protected,   // a read stopped at a read-protected block
    Stopped,     // stop requested between blocks
    Mismatches,  // verify found differing bytes
    Incomplete,  // the image does not fit into the part: nothing was erased or written
};

class Programmer {
public:
    Programmer(Ch341Bridge& bridge, StatusSink& status);

    TargetSettings settings;
    TargetProfile profile;

    std::atomic<int32_t> StopRequest{0}; // set by a Stop button; polled once per block
    uint8_t VerifyMode = 0;              // 0 read into the image, 1 compare with it
    int EntryRetries = 0;                // further entries after one finds no part
    EntryTrace lastEntry;                // what the last identification saw
    int32_t BytesWritten = 0;            // bytes handed to the part by the last program run
    int32_t BytesRead = 0;               // bytes the last read or verify run got from the part

    IsspEngine& engine() { return engine_; }
    Ch341Bridge& bridge() { return engine_.bridge(); }
    ResetBox& resetBox() { return resetBox_; }
    StatusSink& status() { return status_; }

    // Resets or powers up the target, enters programming mode and reads its
    // silicon ID into the profile. profile.FlashSizeKB is 0 when no part
    // answered. Neither parks nor reports a failure.
    void identifyTarget();
    // Identification as the "Check again" command: reports and parks.
    TargetResult checkAgain();

    // Target commands.
    // By VerifyMode. A read replaces the image only when it read the whole
    // part; any other end leaves the image as it was.
    TargetResult readOrVerify(Image& image);
    TargetResult program(const Image& image);
    TargetResult erase();
    TargetResult deviceChecksum(const Image& image);
    TargetResult secure(const Image& image);

    // What a worker does after a read, verify or program run: reports a stop
    // with how far the run got, resets the progress and parks the target.
    enum class RunKind { ReadOrVerify, Program };
    void finishRun(RunKind kind);

    // Parks the target. A release that fails is reported under the command's
    // own text, once, and stays due until a park succeeds.
    void park();
    // The last park could not release the target: the bridge needs a fresh
    // start and the target another park.
    bool releaseDue() const { return releaseDue_.load(); }
    // The presence monitor's fresh start: parks again when a release is due.
    void releaseIfDue();

private:
    // Empties the status and device boxes and identifies the target; when no
    // part answered, reports it, parks and returns false.
    bool enterTarget();
    void reportNoDevice();
    // A stop requested before a command's first change to the part ends it
    // there: a stop never leaves a part erased that nobody started to write.
    bool stoppedBeforeChange();
    // A bridge transfer of the command failed: says so, with which and why, and parks.
    TargetResult endWithTransferFailure();
    // How a step of a command ended: a failed transfer ends the command
    // saying why, a step not done ends it with "Process failed"; nothing
    // when it goes on.
    std::optional<TargetResult> endUnless(bool done);
    // Reads one block on its own, waiting for its read; a result when the command ends there.
    std::optional<TargetResult> readBlockAlone(int block, BatchedRead& read);
    std::optional<TargetResult> waitForReadEnd(double limitUs);
    std::string transferFailureLine() const;
    bool passedCalibration();
    bool sawCallEnd(double limitUs);
    // After a block's write call; `block` counts across banks.
    std::optional<TargetResult> endUnlessWritten(int block);
    bool selectBank(int bank);
    // Loads the bank's selection into the engine for the next transfer, or
    // nothing on a single-bank part (the vectors appended after it go alone).
    void loadBankSelection(int bank);
    void appendBankSelection(int bank);
    bool powerOnTarget();
    // EraseAll on the part entered, checked and reported; parks.
    TargetResult eraseEnteredPart();
    // The part's checksum of each bank over its first blocks[bank] blocks (a
    // bank of 0 blocks is not asked and sums to 0), each sum read twice; the
    // command's end, reported, when a step failed or the two reads differ.
    std::optional<TargetResult> readBankChecksums(const std::vector<int>& blocks, std::vector<uint16_t>& sums);
    // After EraseAll: every bank sums to 0000, as erased flash does; else
    // "The part was not erased" ends the command.
    std::optional<TargetResult> checkErased();
    // The part's sums over the blocks read or written agree with the bytes
    // the host read or wrote there; else the command ends, saying `what`.
    std::optional<TargetResult> confirmSums(const std::vector<int>& blocks, const std::vector<uint16_t>& expected,
                                            const std::string& what);

    StatusSink& status_;
    std::atomic<bool> releaseDue_{false};
    bool releaseFailureTold_ = false; // by the command under way
    bool changeStarted_ = false;      // the command under way has changed the part
    ResetBox resetBox_;
    IsspEngine engine_;
};

} // namespace vendrix
