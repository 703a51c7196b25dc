// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One CH341A bridge as an object: the eight bridge calls the tool makes, with
// the contracts it relies on, over the back end the object was built with (the
// USB bridge for a real board, or the simulator). Whoever drives a bridge is
// handed its object; two objects are two bridges, driven side by side.

#include "link/bridge_status.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vendrix {

using ULONG = uint32_t;

constexpr long kCh341NoDevice = -1;

// Pin masks of the bridge's data lines as the tool uses them.
constexpr ULONG kPinD0 = 0x01; // XRES, or the supply switch in power-on mode
constexpr ULONG kPinD3 = 0x08; // SCLK
constexpr ULONG kPinD5 = 0x20; // drives SDATA
constexpr ULONG kPinD7 = 0x80; // senses SDATA
// Bit 6 of a bit-stream entry asks our back ends to release D5 (make it an
// input) for that clock, so that the part drives SDATA unopposed. D6 is an
// input on the chip: the bit carries nothing to the pins otherwise.
constexpr uint8_t kStreamReleaseSdata = 0x40;

// Clocks of one bit stream that the target judges against a time limit of
// microseconds: a back end that sends the stream in USB packets keeps them in
// one packet, since the bus may pause for as long as it likes between two.
struct ClockRun {
    ULONG first = 0;
    ULONG count = 0;
};

struct OpenResult {
    bool ok = false;
    std::string reason;                         // why not, when !ok: shown to the user
    BridgeStatus status = BridgeStatus::Failed; // the kind of failure, when !ok

    static OpenResult Opened() { return {true, {}, BridgeStatus::Ok}; }
    static OpenResult Failure(BridgeStatus status, std::string reason) { return {false, std::move(reason), status}; }
};

// A bridge back end: one bridge. Calls on a bridge that is not open fail. A
// bridge that vanishes makes every later call fail and leaves buffers as they
// were.
class Ch341Backend {
public:
    virtual ~Ch341Backend() = default;
    virtual OpenResult open() = 0;
    virtual void close() = 0;
    virtual bool setD5D0(ULONG dirOut, ULONG dataOut) = 0;
    virtual bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) = 0;
    virtual bool getInput(ULONG& status) = 0;
    virtual bool setStream(ULONG mode) = 0;
    virtual bool bitStreamSpi(ULONG length, uint8_t* buffer) = 0;
    virtual bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) = 0;
    // bitStreamSpi with runs of clocks that must not be split by a pause of
    // the bus. A back end without packets has no such pause.
    virtual bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
    {
        (void)keep;
        return bitStreamSpi(length, buffer);
    }
    // bitStreamSpiKeeping whose samples the caller never looks at: the
    // buffer is left as it was, and a back end may send the clocks without
    // waiting for the bridge's reply (a USB back end asks for none).
    virtual bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep);
    // streamSpi4 with runs of clocks (8 a byte) that must not be split by a
    // pause of the bus. The back end may lead the stream with zero bytes, and
    // put zero bytes before any byte offset listed in `breaks`, to place them;
    // the samples of those bytes are not given back.
    virtual bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                                   std::span<const ULONG> breaks)
    {
        (void)keep;
        (void)breaks;
        return streamSpi4(0, length, buffer);
    }
    // Time on the board's clock, in microseconds from an arbitrary start: a
    // real board's is the host's monotonic clock, a simulated board's is the
    // simulated time. Waits and elapsed times are measured on it.
    virtual double nowUs();
    // Why the last call that returned false failed; its text ends a sentence
    // naming the transfer: "timed out", "stalled", ...
    virtual BridgeError lastFailure() const { return {BridgeStatus::Failed, "failed"}; }
};

constexpr ULONG kMaxBitStreamClocks = 765;

// One bridge. Every call goes to the back end given at construction; without
// one, opening fails and every call fails. Not shared between threads: each
// thread that drives a bridge has its own object.
class Ch341Bridge {
public:
    explicit Ch341Bridge(std::shared_ptr<Ch341Backend> backend = nullptr) : backend_(std::move(backend)) {}

    // -1 = no bridge; 0 = the bridge is open.
    long CH341OpenDevice();
    void CH341CloseDevice();
    // Pins of iSetDirOut's mask (bits 0..5) become outputs at the levels of iSetDataOut.
    bool CH341Set_D5_D0(ULONG iSetDirOut, ULONG iSetDataOut);
    // iEnable says which of the direction and data words are valid; pins of
    // iSetDirOut become outputs at iSetDataOut's levels, all others are released.
    bool CH341SetOutput(ULONG iEnable, ULONG iSetDirOut, ULONG iSetDataOut);
    // Bit 7 = D7 (SDATA), bit 3 = D3 (SCLK), bit 0 = D0.
    bool CH341GetInput(ULONG* iStatus);
    // Bit 7 of iMode set: byte transfers shift the most significant bit first.
    bool CH341SetStream(ULONG iMode);
    // iLength (<= 765) clocks on D3, one buffer byte per clock: bit 5 goes to D5 and
    // bit 0 to D0 for that clock; on return bit 7 holds D7 as sampled in that clock.
    bool CH341BitStreamSPI(ULONG iLength, void* ioBuffer);
    // iLength bytes of 8 clocks each on D3, out on D5; on return each byte holds
    // the bits sampled on D7. iChipSelect 0: no chip-select line, D0 untouched.
    bool CH341StreamSPI4(ULONG iChipSelect, ULONG iLength, void* ioBuffer);

    // CH341BitStreamSPI whose `keep` runs reach the pins without a bus pause
    // inside them (the vendor's library sends each call in one go and has no
    // such notion; the USB back end needs to be told).
    bool CH341BitStreamSPIKeeping(ULONG iLength, void* ioBuffer, std::span<const ClockRun> keep);
    // CH341BitStreamSPIKeeping for clocks whose samples are never examined (a
    // vector the part answers nothing to): the buffer is only read, and the
    // call may return before the bridge has clocked it, since nothing waits for
    // its reply. The next call still reaches the pins after it.
    bool CH341BitStreamSPIUnsampled(ULONG iLength, const void* buffer, std::span<const ClockRun> keep);
    // CH341StreamSPI4 without a chip-select line whose `keep` runs of clocks
    // (8 a byte, first byte first) reach the pins without a bus pause inside
    // them. The back end may send zero bytes ahead of the buffer, and before any
    // byte offset listed in `breaks`, to place them: the caller allows it by
    // starting the stream, and each break, between vectors, where the target
    // ignores zero bits. The buffer gets back the samples of its own bytes.
    bool CH341StreamSPI4Keeping(ULONG iLength, void* ioBuffer, std::span<const ClockRun> keep,
                                std::span<const ULONG> breaks = {});

    // The back end's clock (Ch341Backend::nowUs); the host's monotonic clock
    // when there is none.
    double nowUs() const;
    // Why the last CH341OpenDevice failed.
    const BridgeError& lastOpenError() const { return lastOpenError_; }
    // Why the last call other than open that returned false failed.
    const BridgeError& lastCallError() const { return lastCallError_; }

    const std::shared_ptr<Ch341Backend>& backend() const { return backend_; }

private:
    // Keeps the back end's reason of a failed call for the status line that reports it.
    bool outcome(bool ok);

    std::shared_ptr<Ch341Backend> backend_;
    BridgeError lastOpenError_;
    BridgeError lastCallError_;
};

} // namespace vendrix
