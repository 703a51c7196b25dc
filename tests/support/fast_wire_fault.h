// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bridge back end on which the SPI stream (the fast wire) brings back
// wrong answers of the part while the bit stream (the safe wire) and the
// pins work: a board that only the safe wire reaches. Only the part's own
// answer bits are altered, never the echo of what the host drove, so the
// engine sees the part's verdicts, not a failed transfer; a fault that is a
// failed transfer says so as a bridge call.

#include "issp/wire.h"
#include "link/ch341.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vendrix::testing {

enum class FastWireFault {
    None,
    PartSilent,             // every sample low: no part seems to answer
    BlockReadCode,          // the return code fetched after a block read reads `code`
    WriteCode,              // the return code read after a block write reads `code`
    SwappedBytes,           // a block's first two bytes come back swapped: its sum is unchanged
    TransferFails,          // every SPI stream call fails as a bridge call
    BlockReadTransferFails, // an SPI stream call that carries block reads fails
};

class FastWireFaultBackend : public Ch341Backend {
public:
    FastWireFaultBackend(std::shared_ptr<Ch341Backend> inner, FastWireFault fault, uint8_t code = 0x03)
        : inner_(std::move(inner)), fault_(fault), code_(code)
    {
    }

    // The wire of each target entry, in order: the one its first sampled
    // stream went on, after Initialize-1's head.
    std::vector<WireKind> entries;

    OpenResult open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool setD5D0(ULONG d, ULONG v) override { return inner_->setD5D0(d, v); }
    bool setOutput(ULONG e, ULONG d, ULONG v) override { return inner_->setOutput(e, d, v); }
    bool getInput(ULONG& s) override { return inner_->getInput(s); }
    bool setStream(ULONG m) override { return inner_->setStream(m); }
    double nowUs() override { return inner_->nowUs(); }
    BridgeError lastFailure() const override
    {
        return failed_ ? BridgeError{BridgeStatus::TimedOut, "timed out"} : inner_->lastFailure();
    }

    bool bitStreamSpi(ULONG n, uint8_t* b) override
    {
        noteWire(WireKind::Safe);
        return inner_->bitStreamSpi(n, b);
    }
    bool bitStreamSpiKeeping(ULONG n, uint8_t* b, std::span<const ClockRun> keep) override
    {
        noteWire(WireKind::Safe);
        return inner_->bitStreamSpiKeeping(n, b, keep);
    }
    bool bitStreamSpiUnsampled(ULONG n, const uint8_t* b, std::span<const ClockRun> keep) override
    {
        entryPending_ = true; // Initialize-1's head starts every entry
        return inner_->bitStreamSpiUnsampled(n, b, keep);
    }
    bool streamSpi4(ULONG cs, ULONG n, uint8_t* b) override
    {
        return fastCall(n, b, [&] { return inner_->streamSpi4(cs, n, b); });
    }
    bool streamSpi4Keeping(ULONG n, uint8_t* b, std::span<const ClockRun> keep, std::span<const ULONG> breaks) override
    {
        return fastCall(n, b, [&] { return inner_->streamSpi4Keeping(n, b, keep, breaks); });
    }

private:
    // A read-memory vector among the bits sent: "101", 8 address bits and
    // 11 ones, the part's answer in the 8 from the 14th on.
    struct SentRead {
        uint8_t address = 0;
        size_t answer = 0; // bit index of the answer's first bit
    };

    static int Bit(std::span<const uint8_t> bytes, size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

    static std::vector<SentRead> ReadsIn(std::span<const uint8_t> sent)
    {
        std::vector<SentRead> reads;
        const size_t bits = sent.size() * 8;
        for (size_t i = 0; i + 22 <= bits;) {
            bool read = Bit(sent, i) == 1 && Bit(sent, i + 1) == 0 && Bit(sent, i + 2) == 1;
            for (size_t k = 11; read && k < 22; ++k)
                read = Bit(sent, i + k) == 1;
            if (!read) {
                ++i;
                continue;
            }
            SentRead r;
            for (size_t k = 3; k < 11; ++k)
                r.address = static_cast<uint8_t>(r.address << 1 | Bit(sent, i + k));
            r.answer = i + 13;
            reads.push_back(r);
            i += 22;
        }
        return reads;
    }

    static uint8_t Answer(std::span<const uint8_t> samples, const SentRead& r)
    {
        uint8_t value = 0;
        for (size_t k = 0; k < 8; ++k)
            value = static_cast<uint8_t>(value << 1 | Bit(samples, r.answer + k));
        return value;
    }

    static void SetAnswer(std::span<uint8_t> samples, const SentRead& r, uint8_t value)
    {
        for (size_t k = 0; k < 8; ++k) {
            const size_t i = r.answer + k;
            const auto mask = static_cast<uint8_t>(0x80u >> (i % 8));
            samples[i / 8] = static_cast<uint8_t>((value >> (7 - k)) & 1 ? samples[i / 8] | mask
                                                                         : samples[i / 8] & ~mask);
        }
    }

    // A block read's fetch: its return code (read F8) followed by SRAM byte 0 (read 80).
    static bool FetchAt(const std::vector<SentRead>& reads, size_t k)
    {
        return k + 1 < reads.size() && reads[k].address == 0xF8 && reads[k + 1].address == 0x80;
    }

    void noteWire(WireKind wire)
    {
        if (entryPending_)
            entries.push_back(wire);
        entryPending_ = false;
    }

    template <typename Call>
    bool fastCall(ULONG n, uint8_t* b, Call call)
    {
        noteWire(WireKind::Fast);
        const std::vector<uint8_t> sent(b, b + n);
        const std::vector<SentRead> reads = ReadsIn(sent);
        bool carriesBlockReads = false;
        for (size_t k = 0; k < reads.size(); ++k)
            carriesBlockReads = carriesBlockReads || FetchAt(reads, k);
        failed_ = fault_ == FastWireFault::TransferFails ||
                  (fault_ == FastWireFault::BlockReadTransferFails && carriesBlockReads);
        if (failed_)
            return false; // the chip never saw it
        if (!call())
            return false;
        const std::span<uint8_t> samples(b, n);
        switch (fault_) {
        case FastWireFault::PartSilent: std::fill(samples.begin(), samples.end(), uint8_t{0}); break;
        case FastWireFault::BlockReadCode:
            for (size_t k = 0; k < reads.size(); ++k)
                if (FetchAt(reads, k))
                    SetAnswer(samples, reads[k], code_);
            break;
        case FastWireFault::WriteCode:
            // ReadReturnCode after a block write: a transfer of that read alone.
            if (reads.size() == 1 && reads[0].address == 0xF8)
                SetAnswer(samples, reads[0], code_);
            break;
        case FastWireFault::SwappedBytes:
            for (size_t k = 0; k < reads.size(); ++k) {
                if (!FetchAt(reads, k) || k + 2 >= reads.size())
                    continue;
                const uint8_t first = Answer(samples, reads[k + 1]);
                SetAnswer(samples, reads[k + 1], Answer(samples, reads[k + 2]));
                SetAnswer(samples, reads[k + 2], first);
            }
            break;
        default: break;
        }
        return true;
    }

    std::shared_ptr<Ch341Backend> inner_;
    FastWireFault fault_;
    uint8_t code_;
    bool entryPending_ = false;
    bool failed_ = false;
};

} // namespace vendrix::testing
