// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/issp_engine.h"

#include "link/ch341.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vendrix {

// Resets the bookkeeping but leaves the buffer bytes, roles_ and PollLength as they were.
// ZeroClocksOwed also survives, because it describes what the target still needs, not what the new
// stream holds.
void IsspEngine::StartStream()
{
    loadedVector_ = {};
    carried_.clear();
    breaks_.clear();
    starts_.clear();
    StreamLength = 0;
}

// StartStream clears loadedVector_, so the name is set after it. A bitCount of 0 loads no clocks
// but still records the vector's name for a failure. The views are stored without a copy, here and
// in the append forms, so the strings must outlive the stream and any failure that names them.
void IsspEngine::LoadVector(std::string_view vector, int bitCount)
{
    StartStream();
    loadedVector_ = vector;
    AppendVector(vector, bitCount);
}

// Does the steps of AppendVector by hand, so that carried_ and starts_ get the whole vector while
// the buffer gets just its tail.
void IsspEngine::LoadVectorTail(std::string_view vector, int firstBit, int bitCount)
{
    StartStream();
    loadedVector_ = vector;
    noteCarried(vector);
    starts_.emplace_back(0, vector);
    // firstBit is held within 0 and the vector's size, since substr throws beyond the end. At or
    // past the end the view is empty and bitCount zero clocks are loaded.
    appendBits(vector.substr(std::min(vector.size(), static_cast<size_t>(std::max(firstBit, 0)))), bitCount);
}

int IsspEngine::AppendVector(std::string_view vector, int bitCount)
{
    const int at = StreamLength;
    noteCarried(vector);
    starts_.emplace_back(at, vector);
    appendBits(vector, bitCount);
    return at;
}

void IsspEngine::appendBits(std::string_view vector, int bitCount)
{
    const int at = StreamLength;
    // A vector that does not fit is cut without an error: with 37,990 clocks loaded, a request for
    // 20 loads 10. A later PatchField on the lost bits throws, because StreamLength counts what
    // was loaded.
    bitCount = std::clamp(bitCount, 0, kStreamBufferSize - at);
    StreamLength = at + bitCount;
    for (int i = 0; i < bitCount; ++i) {
        // A character other than '1', and a position past the string's end, becomes a zero clock,
        // which is how a short vector is padded.
        const bool one = i < static_cast<int>(vector.size()) && vector[i] == '1';
        StreamBuffer[at + i] = one ? kStreamOne : 0x00;
    }
    // Roles are set at load time from the bits as they are now; PatchField changes bits afterwards
    // without marking them again.
    markHostClocks(at, bitCount);
}

void IsspEngine::markHostClocks(int at, int count)
{
    std::fill_n(roles_.begin() + at, count, ClockRole::Host);
    MarkReadAnswers(std::span<const uint8_t>(StreamBuffer + at, static_cast<size_t>(count)),
                    std::span<ClockRole>(roles_).subspan(static_cast<size_t>(at), static_cast<size_t>(count)));
}

void IsspEngine::markWindow(int at, int count) { std::fill_n(roles_.begin() + at, count, ClockRole::Window); }

// Each vector is named once (the 64 reads of a block, the calls of every
// block of a batch), in the order it first went.
void IsspEngine::noteCarried(std::string_view vector)
{
    if (std::find(carried_.begin(), carried_.end(), vector) == carried_.end())
        carried_.push_back(vector);
}

// Leaves StreamLength alone, so the last vector bit stays at StreamLength - 1 and window sample i
// at StreamLength + i, where TookLine looks. The window must therefore be the last thing added: a
// later append would start at the same clock and overwrite it.
void IsspEngine::AppendPollWindow(int windowLength)
{
    windowLength = std::clamp(windowLength, 0, kStreamBufferSize - StreamLength);
    PollLength = windowLength;
    std::fill_n(StreamBuffer + StreamLength, windowLength, uint8_t{0});
    markWindow(StreamLength, windowLength);
}

// Unlike the poll window, these zeros count in StreamLength, so more vectors can follow them. If
// the buffer is nearly full, fewer zeros than asked are added.
int IsspEngine::AppendZeros(int clockCount)
{
    const int at = StreamLength;
    clockCount = std::clamp(clockCount, 0, kStreamBufferSize - at);
    std::fill_n(StreamBuffer + at, clockCount, uint8_t{0});
    markWindow(at, clockCount);
    StreamLength += clockCount;
    return at;
}

// 0xA0 becomes the clocks 1, 0, 1, 0, 0, 0, 0, 0. Bytes that find the buffer full are dropped. No
// start is noted here, so an echo mismatch in these clocks is put down to the last named vector
// before them.
void IsspEngine::AppendBytesAsClocks(std::span<const uint8_t> bytes)
{
    const int at = StreamLength;
    for (uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0 && StreamLength < kStreamBufferSize; --bit)
            StreamBuffer[StreamLength++] = ((byte >> bit) & 1u) ? kStreamOne : 0x00;
    }
    markHostClocks(at, StreamLength - at);
}

void IsspEngine::StartLongFunction(std::string_view vector, int bitCount)
{
    LoadVector(vector, bitCount);
    SendPolledVectors(kByteTakeLineWindow);
}

void IsspEngine::MarkBreak()
{
    // A break at clock 0 is not recorded: nothing precedes it that would need separating.
    if (StreamLength > 0)
        breaks_.push_back(StreamLength);
}

void IsspEngine::NoteFailure(std::string_view vector, std::string step)
{
    // The first failure of a command is kept and later ones are ignored. The reason is the
    // bridge's last call error, so this must run before another bridge call is made.
    if (!failure_) {
        failure_ = TransferFailure{vector, {}, std::move(step), bridge_.lastCallError().text};
        if (!vector.empty() && carried_.size() > 1)
            failure_->vectors = carried_;
    }
}

void IsspEngine::DriveStreamPins(unsigned level)
{
    if (!failure_ && !bridge_.CH341Set_D5_D0(kPinD5 | kPinD3 | kPinD0, level))
        NoteFailure({}, "pin set-up");
}

void IsspEngine::SendStream(int clockCount) { sendStream(clockCount, false, true); }

void IsspEngine::SendUnsampledStream(int clockCount) { sendStream(clockCount, false, false); }

void IsspEngine::sendStream(int clockCount, bool polled, bool sampled)
{
    // Set before the early return, so that a stream held back by an earlier failure also reads as
    // failed.
    LastTransferFailed = true;
    if (failure_)
        return;
    sendBitStream(clockCount, polled, sampled);
    // After an echo mismatch failure_ is already filled and this call changes nothing.
    if (LastTransferFailed)
        NoteFailure(loadedVector_, "vector");
}

// Two runs are bound in time: after a reset, XRES falls with the first clock
// and the part wants 9 clocks within 125 us; after a polled vector, the part
// takes the line a few microseconds after the last bit, and the first window
// samples must see it before a short function lets go again. Everything else
// the part takes at any pace.
std::vector<ClockRun> IsspEngine::timeBoundRuns(int lead, int clockCount, bool polled) const
{
    std::vector<ClockRun> runs;
    if (entryPending_) {
        // The part counts its 9 clocks from the vector's first 1: the zeros
        // ahead of it go in the same packet as the XRES release.
        int firstOne = 0;
        while (firstOne < clockCount && !(StreamBuffer[firstOne] & kStreamOne))
            ++firstOne;
        // With no lead and three zeros before the first 1, the run is 3 + 9 = 12 clocks, capped at
        // the stream's end.
        runs.push_back({0, static_cast<ULONG>(std::min(lead + firstOne + kEntryClocks, lead + clockCount))});
    }
    if (polled && StreamLength > 0) {
        const int judged = std::min(kJudgedWindowClocks, PollLength);
        // The run starts at the polled vector's last bit: with no lead, 22 vector clocks and a
        // window of 32, it is clocks 21 to 25.
        runs.push_back({static_cast<ULONG>(lead + StreamLength - 1), static_cast<ULONG>(1 + judged)});
    }
    return runs;
}

void IsspEngine::sendBitStream(int clockCount, bool polled, bool sampled)
{
    // TookLine reads this after the transfer, so it must match the way this stream was sent,
    // whichever wire is selected.
    answerClock_ = 2;
    clockCount = std::clamp(clockCount, 0, kStreamBufferSize);
    int lead = ZeroClocksOwed;
    ZeroClocksOwed = 0;
    // When the owed zeros and the stream exceed one call together, the zeros go first in a call of
    // their own.
    if (lead > 0 && lead + clockCount > static_cast<int>(kMaxBitStreamClocks)) {
        std::vector<uint8_t> zeros(static_cast<size_t>(lead), 0x00);
        const bool ok = bridge_.CH341BitStreamSPIKeeping(static_cast<ULONG>(lead), zeros.data(),
                                                         timeBoundRuns(0, 0, false));
        entryPending_ = false;
        // Nothing follows a failed transfer.
        if (!ok) {
            LastTransferFailed = true;
            return;
        }
        lead = 0;
    }
    std::vector<ClockRun> runs = timeBoundRuns(lead, clockCount, polled);
    // Cleared after timeBoundRuns, which needs the flag to make the entry run.
    const bool entry = std::exchange(entryPending_, false);
    // The zeros and the stream in one call; the samples go back in place.
    std::vector<uint8_t> led(static_cast<size_t>(lead + clockCount), 0x00);
    std::copy_n(StreamBuffer, clockCount, led.begin() + lead);
    // Clears old samples, so that an unsampled stream, or one that fails before its samples are
    // copied back, reads as 0.
    for (int i = 0; i < clockCount; ++i)
        StreamBuffer[i] &= 0x7F;
    const auto length = static_cast<ULONG>(led.size());
    if (!sampled) {
        LastTransferFailed = !bridge_.CH341BitStreamSPIUnsampled(length, led.data(), runs);
        return;
    }
    // The entry's clocks answer nothing: sent on their own without samples,
    // they fit one packet with the reset pulse, whatever follows them.
    ULONG first = 0;
    // If the entry run covers the whole stream there is nothing to split off, and everything goes
    // in the sampled call below.
    if (entry && !runs.empty() && runs.front().count < length) {
        first = runs.front().count;
        if (!bridge_.CH341BitStreamSPIUnsampled(first, led.data(), std::span<const ClockRun>(runs).first(1))) {
            LastTransferFailed = true;
            return;
        }
        std::vector<ClockRun> rest;
        // The remaining runs are counted from the new start: after a split at 12, a run at clock
        // 21 starts at 9. One that began before the split is dropped.
        for (const ClockRun& run : std::span<const ClockRun>(runs).subspan(1))
            if (run.first >= first)
                rest.push_back({run.first - first, run.count});
        runs = std::move(rest);
        for (ULONG i = 0; i < first; ++i)
            led[i] &= 0x7F; // no sample came back for them
    }
    LastTransferFailed = !bridge_.CH341BitStreamSPIKeeping(length - first, led.data() + first, runs);
    std::copy_n(led.begin() + lead, clockCount, StreamBuffer);
    // May set LastTransferFailed again: the bridge accepted the transfer, but the reply can still
    // be wrong.
    if (!LastTransferFailed)
        checkEcho(clockCount);
}

void IsspEngine::SendVectors() { sendOnWire(false); }

// The zeros owed are worked out from the samples, so this step must follow the send.
void IsspEngine::SendPolledVectors(int windowLength)
{
    AppendPollWindow(windowLength);
    sendOnWire(true);
    oweZeroClocksAfterWindow();
}

void IsspEngine::UseWire(WireKind kind)
{
    if (kind != wire_->kind())
        wire_ = MakeWire(kind);
}

void IsspEngine::sendOnWire(bool polled)
{
    LastTransferFailed = true;
    if (failure_)
        return;
    const int clockCount = StreamLength + (polled ? PollLength : 0);
    if (entryPending_) {
        // XRES falls with the first clock: only the bit stream drives D0.
        sendBitStream(clockCount, polled, true);
    } else if (wire_->kind() != WireKind::Fast || setByteOrder()) {
        // Fixed at send time, so TookLine still reads the right clock if UseWire changes the wire
        // afterwards.
        answerClock_ = wire_->answerClock();
        WireStream stream;
        stream.clocks = std::span<uint8_t>(StreamBuffer, static_cast<size_t>(clockCount));
        stream.leadZeros = ZeroClocksOwed;
        // The debt passes to the wire with leadZeros; left standing, it would be paid again by the
        // next stream.
        ZeroClocksOwed = 0;
        stream.breaks = breaks_;
        stream.roles = std::span<const ClockRole>(roles_).first(static_cast<size_t>(clockCount));
        if (polled && StreamLength > 0) {
            // On the fast wire 25 window clocks are judged, so 22 vector clocks and a window of 32
            // give a run of 26 clocks from clock 21.
            const int judged = std::min(wire_->judgedWindowClocks(), PollLength);
            stream.keep.push_back({static_cast<ULONG>(StreamLength - 1), static_cast<ULONG>(1 + judged)});
        }
        LastTransferFailed = !wire_->send(bridge_, stream);
        if (!LastTransferFailed)
            checkEcho(clockCount);
    }
    // A stream built with StartStream and AppendVector has no loadedVector_, so its first carried
    // vector gives the name.
    if (LastTransferFailed)
        NoteFailure(loadedVector_.empty() && !carried_.empty() ? carried_.front() : loadedVector_, "vector");
}

bool IsspEngine::setByteOrder()
{
    // Done once per command; StartCommand clears the flag.
    if (!byteOrderSet_) {
        byteOrderSet_ = bridge_.CH341SetStream(0x80);
        if (!byteOrderSet_)
            NoteFailure({}, "stream mode");
    }
    return byteOrderSet_;
}

// StreamBuffer holds eight clocks a byte here, before and after the call, so SampleBit and
// ReadField do not apply to the reply.
void IsspEngine::SendPackedStream(int byteCount, std::string_view table)
{
    LastTransferFailed = true;
    if (failure_ || !setByteOrder())
        return;
    byteCount = std::clamp(byteCount, 0, kStreamBufferSize);
    // The reply overwrites StreamBuffer, and the echo check needs the bytes that were sent.
    const std::vector<uint8_t> sent(StreamBuffer, StreamBuffer + byteCount);
    // Rounded up to whole bytes: 40 clocks owed make 5 bytes, and so do 33.
    const int leadBytes = (ZeroClocksOwed + 7) / 8;
    ZeroClocksOwed = 0;
    if (leadBytes == 0) {
        LastTransferFailed = !bridge_.CH341StreamSPI4(0, static_cast<ULONG>(byteCount), StreamBuffer);
    } else {
        std::vector<uint8_t> led(static_cast<size_t>(leadBytes + byteCount), 0x00);
        std::copy_n(StreamBuffer, byteCount, led.begin() + leadBytes);
        LastTransferFailed = !bridge_.CH341StreamSPI4(0, static_cast<ULONG>(led.size()), led.data());
        std::copy_n(led.begin() + leadBytes, byteCount, StreamBuffer);
    }
    if (LastTransferFailed)
        NoteFailure({}, std::string(table));
    else
        checkPackedEcho(std::span<const uint8_t>(sent).subspan(0, static_cast<size_t>(byteCount)), table);
}

void IsspEngine::checkEcho(int clockCount)
{
    if (!echoChecked_ || failure_)
        return;
    const auto count = static_cast<size_t>(clockCount);
    const std::optional<int> differs = FirstEchoMismatch(std::span<const uint8_t>(StreamBuffer, count),
                                                         std::span<const ClockRole>(roles_).first(count));
    if (!differs)
        return;
    LastTransferFailed = true;
    // Filled in directly, not through NoteFailure, which would add a bridge error although the
    // bridge reported none.
    failure_ = TransferFailure{vectorAt(*differs), {}, "vector", {}, true};
}

// The packed tables are whole vectors, each padded to 24 clocks: the echo
// is checked clock by clock as for a stream.
void IsspEngine::checkPackedEcho(std::span<const uint8_t> sent, std::string_view table)
{
    if (!echoChecked_ || failure_)
        return;
    std::vector<uint8_t> clocks;
    clocks.reserve(sent.size() * 8);
    for (size_t i = 0; i < sent.size(); ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool high = (sent[i] >> bit) & 1u;
            const bool sampled = (StreamBuffer[i] >> bit) & 1u;
            // Rebuilds the one-byte-per-clock form, with the sent bit in bit 5 and the sample in
            // bit 7: a 1 read back as 1 gives 0xA0, a 1 read back as 0 gives 0x20.
            clocks.push_back(static_cast<uint8_t>((high ? kStreamOne : 0x00) | (sampled ? 0x80 : 0x00)));
        }
    }
    std::vector<ClockRole> roles(clocks.size(), ClockRole::Host);
    MarkReadAnswers(clocks, roles);
    if (!FirstEchoMismatch(clocks, roles))
        return;
    LastTransferFailed = true;
    failure_ = TransferFailure{{}, {}, std::string(table), {}, true};
}

// starts_ is in rising clock order, so the last start at or before the clock wins: with vectors at
// 0 and 22, clock 21 names the first and clock 22 the second.
std::string_view IsspEngine::vectorAt(int clock) const
{
    std::string_view at = loadedVector_;
    for (const auto& [first, vector] : starts_) {
        if (first <= clock && !vector.empty())
            at = vector;
    }
    return at;
}

// Goes out as a bit stream whatever UseWire selected, as does SendPolledVector.
void IsspEngine::SendVector(std::string_view vector, int bitCount)
{
    LoadVector(vector, bitCount);
    SendStream(StreamLength);
}

void IsspEngine::SendPolledVector(std::string_view vector, int bitCount, int windowLength)
{
    LoadVector(vector, bitCount);
    AppendPollWindow(windowLength);
    sendStream(StreamLength + PollLength, true, true);
    oweZeroClocksAfterWindow();
}

// The window's zero clocks after the last high sample count towards the 40
// the target needs; a window with no high sample proves nothing.
void IsspEngine::oweZeroClocksAfterWindow()
{
    int trailingLow = 0;
    while (trailingLow < PollLength && SampleBit(StreamLength + PollLength - 1 - trailingLow) == 0)
        ++trailingLow;
    // A window of 32 whose last high sample is at index 11 has 20 low clocks behind it and leaves
    // 20 owed. With no high sample, or no window at all, the full count is owed.
    ZeroClocksOwed = trailingLow == PollLength ? kZeroClocksAfterBusy : std::max(0, kZeroClocksAfterBusy - trailingLow);
}

void IsspEngine::PatchField(int position, int width, uint32_t value)
{
    // A field outside the loaded vectors is the caller's mistake: a vector
    // that did not fit, or a position counted wrong. Nothing is sent then.
    if (position < 0 || width < 0 || width > 32 || position + width > StreamLength)
        throw std::out_of_range("PatchField: bits " + std::to_string(position) + "+" + std::to_string(width) +
                                " outside the " + std::to_string(StreamLength) + " loaded clocks");
    for (int i = 0; i < width; ++i) {
        // Value 5 in a width of 4 is written as 0, 1, 0, 1. Value bits above the width are
        // ignored.
        const bool one = (value >> (width - 1 - i)) & 1u;
        StreamBuffer[position + i] = one ? kStreamOne : 0x00;
    }
}

int IsspEngine::SampleBit(int index) const
{
    if (index < 0 || index >= kStreamBufferSize)
        throw std::out_of_range("SampleBit: clock " + std::to_string(index) + " outside the stream buffer");
    // Bit 7 is the sample that came back; bit 5 of the same byte is the level sent.
    return (StreamBuffer[index] & 0x80) ? 1 : 0;
}

// The first clock is the most significant bit: samples 1, 0, 1 give 5. A width above 32 would push
// the earliest bits out of the result.
uint32_t IsspEngine::ReadField(int position, int width) const
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 1) | static_cast<uint32_t>(SampleBit(position + i));
    return value;
}

bool IsspEngine::PollWindowPassed() const { return TookLine() && SampleBit(StreamLength + PollLength - 1) == 0; }

bool IsspEngine::WaitSdataLow(double limitUs, int lowsInARow)
{
    HighCount = 0;
    if (failure_)
        return false;
    const double startUs = bridge_.nowUs();
    int lows = 0;
    for (;;) {
        ULONG status = 0;
        if (!bridge_.CH341GetInput(&status)) {
            // The line will not be seen low; fail the wait at once instead of
            // asking a failing bridge again and again.
            NoteFailure({}, "pin read");
            return false;
        }
        if (!(status & kPinD7)) {
            // With lowsInARow 2, the reads low, high, low, low succeed at the fourth, with
            // HighCount 1.
            if (++lows >= lowsInARow)
                return true;
            continue;
        }
        lows = 0;
        ++HighCount;
        // Tested only after a high read, so at least one read is made even with a limit of 0, and
        // a low read that arrives late still counts.
        if (bridge_.nowUs() - startUs > limitUs)
            return false;
    }
}

// TookLine reads the samples of the polled vector, so no stream may be loaded or sent between it
// and this call. The wait alone is no proof: a part that refused the call may leave the line low
// at once.
bool IsspEngine::SromCompleted()
{
    const bool low = WaitSdataLow(kSromBusyLimitUs);
    // Replaces the debt worked out from the window, since the busy period went on past it.
    BusyEndedByPinReads();
    return TookLine() && low;
}

bool IsspEngine::SromCompletedConfirmed()
{
    const bool low = WaitSdataLow(kSromBusyLimitUs, 2);
    BusyEndedByPinReads();
    return TookLine() && low;
}

// Does not look at failure_, and each step is tried even if the one before failed, so one refused
// call does not keep the target from being put in reset.
bool IsspEngine::ParkTarget()
{
    // Makes the next stream an entry stream and stops echo checks until PartAnswered is called.
    TargetWasReset();
    ParkFailure.clear();
    const auto note = [this](const char* step) {
        // Keeps the first failed step, with the bridge error read right after it.
        if (ParkFailure.empty())
            ParkFailure = std::string(step) + " " + bridge_.lastCallError().text;
    };
    if (!bridge_.CH341SetOutput(0x1F, kPinD0, 1))
        note("pin release");
    if (!bridge_.CH341SetStream(0x80))
        note("stream mode");
    if (!resetBox_.setChecked(true))
        note("pin release");
    return ParkFailure.empty();
}

} // namespace vendrix
