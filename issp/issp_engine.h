// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISSP bit-stream engine: turns a vector string into the bridge's
// one-byte-per-clock stream, patches run-time fields, appends the zero clocks
// of a wait-and-poll window, sends vector and window in one bridge call and
// reads the target's answer back out of the same buffer.

#include "issp/echo_check.h"
#include "issp/reset_box.h"
#include "issp/wire.h"
#include "issp/wire_margins.h"

#include "link/ch341.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix {

// One byte per clock: room for the longest stream, the reads of 16 blocks
// with their windows and fetches (16 x 2,326 clocks).
constexpr int kStreamBufferSize = 38'000;
constexpr uint8_t kStreamOne = 0x20; // bit 5 = D5 high; bit 0 (D0) stays 0: XRES released / supply on

// The first bridge transfer of a command that failed: the vector it carried
// (empty for other transfers), what the transfer did, and the bridge's reason.
struct TransferFailure {
    std::string_view vector;
    // Every vector the transfer carried, in order, when it carried several.
    std::vector<std::string_view> vectors;
    std::string step;
    std::string reason;
    // The transfer went through, but its reply was not the echo of what was
    // sent (reason then empty): `vector` or `step` names where it differed.
    bool echo = false;
};

class IsspEngine {
public:
    IsspEngine(Ch341Bridge& bridge, ResetBox& resetBox) : bridge_(bridge), resetBox_(resetBox) {}

    uint8_t StreamBuffer[kStreamBufferSize] = {};
    int32_t StreamLength = 0; // vector bits loaded (or bytes, during a packed transfer)
    int32_t PollLength = 0;   // zero clocks appended behind the last polled vector
    int32_t HighCount = 0;    // pin reads that showed SDATA high in the last WaitSdataLow
    // Zero clocks the target still needs after a busy period before it hears
    // a vector. The target ignores leading zeros, so they lead the next
    // stream (bit stream or packed transfer) in the same bridge call.
    int32_t ZeroClocksOwed = 0;
    // The bridge refused the last stream transfer (a vector or a packed
    // block): what StreamBuffer holds is then no answer of the target.
    bool LastTransferFailed = false;
    // Why the last ParkTarget could not release the target; empty when it did.
    std::string ParkFailure;

    // A command begins: no transfer of it has failed yet.
    void StartCommand()
    {
        failure_.reset();
        byteOrderSet_ = false;
    }
    // Once a transfer of the command has failed nothing more goes to the
    // target (the park aside): the part may or may not have seen it, so
    // neither a retry nor a next step can be trusted.
    bool TransferFailed() const { return failure_.has_value(); }
    const std::optional<TransferFailure>& Failure() const { return failure_; }
    // Sets D5, D3 and D0 up for streaming, D0 at `level` (CH341Set_D5_D0).
    void DriveStreamPins(unsigned level);
    // A transfer made outside the engine failed.
    void NoteFailure(std::string_view vector, std::string step);

    // The vector's bits, as many as it has; the forms with a bit count load
    // that many (a vector cut short or padded with zeros).
    void LoadVector(std::string_view vector) { LoadVector(vector, static_cast<int>(vector.size())); }
    void LoadVector(std::string_view vector, int bitCount);
    // Loads the vector string's bits from firstBit on (bitCount of them):
    // the rest of a vector whose first bits went in a stream of their own.
    // A failure still names the whole vector.
    void LoadVectorTail(std::string_view vector, int firstBit, int bitCount);
    // Starts a stream with nothing in it, for vectors to be appended.
    void StartStream();
    // Loads a vector behind the ones already loaded: several vectors then go
    // to the part in one transfer. StreamLength counts them all.
    // Returns the clock the vector starts at, for its fields.
    int AppendVector(std::string_view vector) { return AppendVector(vector, static_cast<int>(vector.size())); }
    int AppendVector(std::string_view vector, int bitCount);
    void AppendPollWindow(int windowLength);
    // Bytes of a packed table behind the loaded vectors, a clock a bit, most
    // significant first. The vectors the table holds are named by the caller
    // (LoadVector with no bits), for a failure to name.
    void AppendBytesAsClocks(std::span<const uint8_t> bytes);
    // Zero clocks behind the loaded vectors, inside the stream: the window of
    // a call whose answer is read from the samples, not from the stream's end.
    // Returns the clock the zeros start at, for the window's samples.
    int AppendZeros(int clockCount);
    // The loaded stream is between two vectors here: in a stream sent as
    // bytes, zero bits may go in before this clock (to align what follows).
    void MarkBreak();
    void SendStream(int clockCount);
    // The same for a stream whose samples are never looked at (a vector the
    // part answers nothing to): the bridge call returns without waiting for
    // them, and SampleBit reads 0 for its clocks.
    void SendUnsampledStream(int clockCount);
    void SendVector(std::string_view vector) { SendVector(vector, static_cast<int>(vector.size())); }
    void SendVector(std::string_view vector, int bitCount);
    // The vector and a window of windowLength zero clocks, as one stream.
    void SendPolledVector(std::string_view vector, int windowLength)
    {
        SendPolledVector(vector, static_cast<int>(vector.size()), windowLength);
    }
    void SendPolledVector(std::string_view vector, int bitCount, int windowLength);
    // Writes `width` bits of value, most significant first, from clock
    // `position` of the loaded stream; a field outside it throws
    // std::out_of_range (a programming error, never a clamp).
    void PatchField(int position, int width, uint32_t value);
    // The sample of a clock, 0 or 1; a clock outside the buffer throws
    // std::out_of_range.
    int SampleBit(int index) const;
    uint32_t ReadField(int position, int width) const;

    // The wire that carries the streams sent with SendVectors and
    // SendPolledVectors (entry's first stream is always a bit stream).
    void UseWire(WireKind kind);
    WireKind Wire() const { return wire_->kind(); }
    // The window clock whose sample shows the line taken, on the wire in use.
    int AnswerClock() const { return wire_->answerClock(); }

    // The target took the line in the last window (its third clock high in
    // a bit stream, clock AnswerClock() on the wire).
    bool TookLine() const { return SampleBit(StreamLength + answerClock_) == 1; }
    // It took the line and let it go again within the window (last window
    // clock low).
    bool PollWindowPassed() const;
    // Reads the pins until one shows SDATA low (true) or until a read that
    // shows it high ends more than limitUs after the wait began (false), on
    // the board's clock: the limit is a time, whatever the read rate.
    // With lowsInARow 2 a low counts only when the next read shows it low
    // too: one wrong sample on a noisy line does not end the wait (a part
    // that has finished keeps the line low until it is clocked).
    bool WaitSdataLow(double limitUs, int lowsInARow = 1);
    // After a polled vector that started a long SROM function.
    bool SromCompleted();
    // The same, with the end seen in two reads in a row: for a function whose
    // result is read next, where one early low would read a busy part.
    bool SromCompletedConfirmed();
    // A busy period ended while the host was reading the pins: no zero clock
    // has followed it yet.
    void BusyEndedByPinReads() { ZeroClocksOwed = kZeroClocksAfterBusy; }
    // The target was reset or powered up: it owes nothing to an earlier call.
    void TargetWasReset()
    {
        ZeroClocksOwed = 0;
        entryPending_ = true;
        echoChecked_ = false;
    }
    // The part answered its first call: from now on until the next reset
    // every reply must echo what the host sent wherever the part leaves the
    // line alone. Before that the line may be clamped or floating (no part,
    // no supply), which the entry's own verdicts tell better.
    void PartAnswered() { echoChecked_ = true; }
    bool EchoChecked() const { return echoChecked_; }

    // The loaded vectors sent on the wire, led by the zero clocks owed; the
    // wire places them in bytes and packets (the fast wire: bytes of the SPI
    // stream, 8 clocks a byte, with zero bits ahead where the part ignores
    // them). The samples come back in place, bit 7 of each clock's byte, as
    // after SendStream. Only after target entry: the wires leave D0 alone.
    void SendVectors();
    // The same with a window of zero clocks behind the vectors, whose first
    // samples, up to the answer, reach the pins with the vector's last bit,
    // without a bus pause between them.
    void SendPolledVectors(int windowLength);
    // A window just long enough to see the part take the line, for a
    // function that runs for milliseconds and is then waited for with pin
    // reads (SromCompleted).
    static constexpr int kByteTakeLineWindow = 32;
    // Loads the vector and sends it on the wire with that window.
    void StartLongFunction(std::string_view vector) { StartLongFunction(vector, static_cast<int>(vector.size())); }
    void StartLongFunction(std::string_view vector, int bitCount);

    // One packed transfer (CH341StreamSPI4) of byteCount bytes of
    // StreamBuffer, led by the zero clocks owed, in whole bytes; `table`
    // names what it carries.
    void SendPackedStream(int byteCount, std::string_view table = "packed transfer");

    // Clocks of the first vector after a reset, counted from its first 1,
    // that the part wants within 125 us of XRES falling.
    static constexpr int kEntryClocks = 9;
    // Window clocks that carry the verdict "the part took the line": the
    // part takes it within about 10 us of a polled vector's last bit and may
    // let go again after 60 us (a block read), so a bus pause between that
    // bit and these samples would show a good call as refused.
    static constexpr int kJudgedWindowClocks = 4;

    // Releases SDATA and SCLK, sets the stream bit order, and holds the target
    // in reset (or unpowered) through the reset box. Tried even after a
    // failed transfer; false, with ParkFailure saying why, when it failed.
    bool ParkTarget();

    ResetBox& resetBox() { return resetBox_; }
    Ch341Bridge& bridge() { return bridge_; }

    static constexpr int kZeroClocksAfterBusy = vendrix::kZeroClocksAfterBusy;

private:
    void oweZeroClocksAfterWindow();
    // Marks clocks [at, at + count) as the host's, and the answer bits of the
    // read vectors among them as the part's.
    void markHostClocks(int at, int count);
    void markWindow(int at, int count);
    // After a sampled stream of clockCount clocks: a reply that is not the
    // echo of what was sent fails the transfer.
    void checkEcho(int clockCount);
    void checkPackedEcho(std::span<const uint8_t> sent, std::string_view table);
    std::string_view vectorAt(int clock) const;
    void sendStream(int clockCount, bool polled, bool sampled);
    void sendBitStream(int clockCount, bool polled, bool sampled);
    void sendOnWire(bool polled);
    void noteCarried(std::string_view vector);
    void appendBits(std::string_view bits, int bitCount);
    // The clocks of a stream of clockCount clocks, led by `lead` zeros, that
    // the part judges in time and the bus must not pause inside.
    std::vector<ClockRun> timeBoundRuns(int lead, int clockCount, bool polled) const;

    bool entryPending_ = false; // the next stream releases XRES
    int answerClock_ = 2;       // the window clock that shows the line taken
    bool byteOrderSet_ = false; // the command set the SPI stream's bit order
    // The SPI stream shifts bytes most significant bit first from here on:
    // the bridge may come fresh from another program or a replug.
    bool setByteOrder();

    Ch341Bridge& bridge_;
    ResetBox& resetBox_;
    std::string_view loadedVector_;
    std::vector<std::string_view> carried_;                // the vectors loaded since the last LoadVector
    std::vector<int> breaks_;                              // clocks of the loaded stream that follow a MarkBreak
    std::vector<std::pair<int, std::string_view>> starts_; // each loaded vector's first clock
    std::vector<ClockRole> roles_ = std::vector<ClockRole>(kStreamBufferSize, ClockRole::Host);
    bool echoChecked_ = false;
    std::optional<TransferFailure> failure_;
    std::unique_ptr<IsspWire> wire_ = MakeWire(WireKind::Fast);
};

// Time allowed to a long SROM function (erase, block write, protect,
// checksum) to let go of SDATA: a block write takes up to 100 ms, 200 ms
// below 0 °C; the wait gives 500 ms, as 500 pin reads at 1 ms did.
constexpr double kSromBusyLimitUs = 500'000.0;

} // namespace vendrix
