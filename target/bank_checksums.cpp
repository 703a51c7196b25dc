// SPDX-License-Identifier: GPL-3.0-or-later
// The part's own checksums, bank by bank, as a second opinion on what a
// command read, wrote or erased: one wrong sample on SDATA can turn a return
// code or a data bit, but not also the part's sum of the flash.

#include "image/hex_text.h"
#include "target/block_steps.h"
#include "target/programmer.h"
#include "target/vectors.h"

namespace vendrix {
namespace {

std::string Hex4(uint16_t value) { return "0x" + HexText(value, 4); }

} // namespace

std::optional<TargetResult> Programmer::readBankChecksums(const std::vector<int>& blocks, std::vector<uint16_t>& sums)
{
    sums.assign(blocks.size(), 0);
    // The sum of a bank is read twice behind its call's end, in the transfer
    // that starts the next bank's call: a read guards nothing.
    int pending = -1;
    const auto takeSum = [&](int read) -> std::optional<TargetResult> {
        // READ_CHECKSUM reads F9 (high byte) first, then F8.
        const uint16_t first = ReadWord(engine_, read);
        const uint16_t second = ReadWord(engine_, read + static_cast<int>(READ_CHECKSUM.size()));
        if (first == second) {
            sums[pending] = first;
            return std::nullopt;
        }
        status_.setStatus(kProcessFailed);
        status_.addStatusLine("The checksum of bank " + std::to_string(pending) + " read as " + Hex4(first) +
                              " and then " + Hex4(second) + ": check SDATA and its resistor.");
        park();
        return TargetResult::Failed;
    };
    for (int bank = 0; bank < static_cast<int>(blocks.size()); ++bank) {
        if (blocks[bank] <= 0)
            continue;
        engine_.StartStream();
        const int read = pending >= 0 ? engine_.AppendVector(READ_CHECKSUM) : -1;
        if (pending >= 0) {
            engine_.AppendVector(READ_CHECKSUM);
            engine_.MarkBreak();
        }
        appendBankSelection(bank);
        const int call = engine_.AppendVector(*profile.ChecksumSetupVector);
        engine_.PatchField(call + kChecksumBlocksField, 8, static_cast<uint32_t>(blocks[bank] & 0xFF));
        engine_.SendPolledVectors(IsspEngine::kByteTakeLineWindow);
        if (pending >= 0 && !engine_.TransferFailed()) {
            if (const std::optional<TargetResult> ended = takeSum(read))
                return ended;
        }
        if (const std::optional<TargetResult> ended = endUnless(engine_.SromCompletedConfirmed()))
            return ended;
        pending = bank;
    }
    if (pending < 0)
        return std::nullopt;
    engine_.LoadVector(READ_CHECKSUM);
    engine_.AppendVector(READ_CHECKSUM);
    engine_.SendVectors();
    if (engine_.TransferFailed())
        return endWithTransferFailure(); // the sum was never read
    return takeSum(0);
}

std::optional<TargetResult> Programmer::checkErased()
{
    const std::vector<int> wholeBanks(profile.BankCount, profile.BlocksPerBank);
    return confirmSums(wholeBanks, std::vector<uint16_t>(wholeBanks.size(), 0), "The part was not erased");
}

std::optional<TargetResult> Programmer::confirmSums(const std::vector<int>& blocks,
                                                    const std::vector<uint16_t>& expected, const std::string& what)
{
    std::vector<uint16_t> sums;
    if (const std::optional<TargetResult> ended = readBankChecksums(blocks, sums))
        return ended;
    for (size_t bank = 0; bank < sums.size(); ++bank) {
        if (sums[bank] == expected[bank])
            continue;
        status_.setStatus(kProcessFailed);
        status_.addStatusLine(what + ": the part's checksum of bank " + std::to_string(bank) + " is " +
                              Hex4(sums[bank]) + ", not " + Hex4(expected[bank]) + ".");
        park();
        return TargetResult::Failed;
    }
    return std::nullopt;
}

} // namespace vendrix
