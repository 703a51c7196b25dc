// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bridge back end for a real CH341A board: each bridge call becomes one
// bulk OUT transfer of command packets, with the reply packets it produces
// queued alongside it. It works over any UsbTransport: libusb for a board,
// the USB-level emulator in tests.
//
// Open and close are cheap and touch no pin: the first open claims the
// bridge, a close only marks it closed, and a later open on the same bridge
// checks that it is still attached. The bridge is given back (a detached kernel
// driver stays detached) only when the back end is destroyed or the bridge is
// gone. So the presence monitor's close-and-reopen every tick leaves the
// target as it was.

#include "link/usb/bridge_timing.h"
#include "link/ch341.h"
#include "link/usb/ch341_packets.h"
#include "link/usb/usb_transport.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vendrix {

class UsbCh341 : public Ch341Backend {
public:
    // The bridge is the bridgeIndex-th CH341A in bus order.
    explicit UsbCh341(std::shared_ptr<UsbTransport> transport, size_t bridgeIndex = 0);
    ~UsbCh341() override;

    // Another CH341A on the same bus: the next open gives the current one
    // back and claims that one.
    void useBridge(size_t bridgeIndex);

    OpenResult open() override;
    void close() override;
    bool setD5D0(ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG& status) override;
    bool setStream(ULONG mode) override;
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override;
    // The runs of clocks to keep in one packet go to the encoder
    // (EncodeBitStream); the others may be split wherever a packet fills up.
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override;
    // The same clocks with no D7 reads: a transfer with no reply to wait for.
    bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) override;
    // Puts the fewest zero bytes ahead of the stream and at its breaks that
    // put each kept run in one SPI packet.
    bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) override;
    double nowUs() override { return transport_->nowUs(); }
    BridgeError lastFailure() const override;

    // Pause after every bit-stream clock; by default the one that gives the
    // clock rate of the bridge timing model, which the target's wait-and-poll
    // windows are measured against.
    void setClockPauseUs(unsigned us) { clockPauseUs_ = us; }

    // Time allowed to a transfer and its replies before the call fails.
    static constexpr unsigned kTimeoutMs = 1000;

private:
    // A bit stream of `length` clocks as one transfer; with `sample` each
    // clock reads D7 and `replies` gets the samples.
    bool sendBitStream(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep, bool sample,
                       std::vector<std::vector<uint8_t>>& replies);
    bool usable();
    // Sends the transfer and collects its replies; false (and the bridge
    // dropped, when it is gone) on any error or short reply.
    bool run(const ch341usb::Transfer& transfer, std::vector<std::vector<uint8_t>>& replies);
    bool run(const ch341usb::Transfer& transfer);
    bool setPins(ch341usb::UioPins pins);
    // `count` zero bytes sent before buffer byte `at`.
    struct ZeroBytes {
        size_t at = 0;
        size_t count = 0;
    };
    bool spiStream(ULONG length, uint8_t* buffer, const std::vector<ZeroBytes>& zeros);
    static std::vector<ZeroBytes> ZeroBytesKeeping(std::span<const ClockRun> keep, std::span<const ULONG> breaks);
    // A setting whose transfer failed may or may not have reached the chip:
    // it is sent again before the next call that relies on it.
    bool pinsOnChip();
    bool streamModeOnChip();
    void drop();

    std::shared_ptr<UsbTransport> transport_;
    size_t bridgeIndex_;
    mutable std::mutex mutex_;
    bool claimed_ = false;
    size_t claimedBridge_ = 0;
    bool open_ = false;
    bool msbFirst_ = false; // host-side bit reversal of SPI stream bytes
    bool streamModeSet_ = true;
    ch341usb::UioPins pins_; // D5..D0 as last asked for
    bool pinsSet_ = true;    // pins_ reached the chip
    BridgeError failure_;    // why the last call failed
    unsigned clockPauseUs_ = BridgeTiming::RealBoard().bitClockPauseUs();
};

} // namespace vendrix
