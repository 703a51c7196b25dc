// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CH341A bridges at the USB level, for tests: takes the bulk transfers a back
// end sends, decodes every 32-byte command packet as the chip does (get
// status, SPI stream least significant bit first, stream mode, UIO
// sub-commands up to their end byte), drives the board's pins (BoardPins,
// the same wire model as the call-level simulated bridge) and queues the
// reply packets the chip would send.
//
// Time: the bus, not the program, decides when a packet reaches the chip.
// Before every transfer and between any two packets of one the bus pauses for
// a time drawn from a range (seeded; both ends may be the same); every packet
// costs a fixed time beyond its instructions; the instructions take what the
// bridge timing model gives them. A transfer whose replies the program waits
// for is followed by a USB round trip before the next one (the host's next
// transfer cannot leave before it has seen the reply; the round trip covers
// the bus pause before it). Transfers without replies are queued: the next
// one follows after a bus pause only.
//
// A packet the real chip would reject or misread (an unknown command byte, a
// command crossing a packet boundary, a UIO packet without its end byte, an
// undefined sub-command, an empty SPI packet, dual data lines) is not
// guessed at: the transfer fails and the packet is described in violations().

#include "link/usb/usb_transport.h"
#include "sim/board/board_pins.h"

#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace vendrix::sim {

enum class UsbAccess { Granted, PermissionDenied, Busy };

enum class UsbFault {
    Vanish,     // the bridge is unplugged as the transfer starts
    ShortReply, // the first reply packet of the transfer comes one byte short
    NoReply,    // the transfer is carried out but no reply packet comes
};

class UsbCh341Emulator : public UsbTransport {
public:
    // Adds a bridge, plugged in, at the end of the bus; returns its position.
    size_t addBoard(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring = D0Wiring::Xres);
    // Unplugging lets go of every pin; plugging in again is a new appearance
    // (a handle to the old one is dead) and binds the kernel driver if set.
    void setPresent(size_t board, bool present);
    void setAccess(size_t board, UsbAccess access);
    // A CH341 in serial mode on the bus (product 5523 or 7523): listed as
    // such, never as a bridge.
    void addSerialModeChip(uint16_t productId);
    // A wiring fault between the board's pins and its part (sim/wiring_fault.h).
    void setWiringFault(size_t board, WiringFault fault);
    // A kernel driver that binds the bridge when it appears and, while bound,
    // drives D0..D5 as outputs with D0 high (as the Linux spi-ch341 driver does).
    void setKernelDriver(size_t board, bool bindsOnPlug);
    bool kernelDriverBound(size_t board) const;
    // The transfer `afterTransfers` transfers from now (0: the next one) meets
    // the fault; reply faults wait for a transfer that expects replies and hit
    // `times` such transfers in a row.
    void injectFault(UsbFault fault, int afterTransfers = 0, int times = 1);
    void clearFaults();
    // One long pause of the bus before the packet `packetsFromNow` packets
    // from now (0: the next one), on top of the pauses drawn; returns the
    // packets the emulator has seen so far, to count from.
    void injectBusPause(long packetsFromNow, double us);
    long packetsSeen() const;

    // Bus pauses drawn from [shortestUs, longestUs] with the seed.
    void setBusPauses(double shortestUs, double longestUs, uint32_t seed = 1);
    // Cost of each packet beyond its instructions, and the round trip.
    void setTiming(const BridgeTiming& timing);
    size_t boardCount() const;
    // The emulated time of the claimed bridge's board (0 when none is claimed).
    double nowUs() override;

    BoardPins& pins(size_t board);
    std::shared_ptr<SimulatedPsoc1> target(size_t board) const;
    bool claimed(size_t board) const;
    std::vector<std::string> violations() const;
    void clearViolations();

    std::vector<UsbBridgeInfo> listBridges() override;
    std::vector<UsbBridgeInfo> listSerialModeChips() override;
    OpenResult claim(size_t n) override;
    bool stillAttached() override;
    void release() override;
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override;
    void discardPendingReplies() override;

private:
    struct Board {
        BoardPins pins;
        bool present = true;
        unsigned appearance = 0;
        UsbAccess access = UsbAccess::Granted;
        bool driverBindsOnPlug = false;
        bool driverBound = false;
        bool driverDetached = false; // by our claim: re-attached at release
        std::deque<std::vector<uint8_t>> replies;
        bool haveSample = false; // SDATA as sampled at the last rising SCLK
        bool sample = false;
    };
    struct PendingFault {
        UsbFault fault;
        int countdown;
        int times;
    };

    Board* presentBoard(size_t n);
    void bindDriver(Board& b);
    void unplug(Board& b);
    bool decode(Board& b, std::span<const uint8_t> out);
    bool decodePacket(Board& b, std::span<const uint8_t> packet, size_t offset);
    bool decodeUio(Board& b, std::span<const uint8_t> packet, size_t offset);
    bool decodeStreamMode(std::span<const uint8_t> packet, size_t offset);
    void decodeSpi(Board& b, std::span<const uint8_t> data);
    void setPins(Board& b, uint8_t outputs, uint8_t levels);
    double busPauseUs();
    bool violation(size_t offset, const std::string& what);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Board>> boards_;
    Board* claimed_ = nullptr;
    unsigned claimedAppearance_ = 0;
    std::vector<PendingFault> faults_;
    std::vector<std::string> violations_;
    double shortestPauseUs_ = 0.0;
    double longestPauseUs_ = 0.0;
    std::mt19937 pauseRandom_{1};
    bool lastTransferWaited_ = false;
    long packetsSeen_ = 0;
    long pauseAtPacket_ = -1;
    double injectedPauseUs_ = 0.0;
    std::vector<uint16_t> serialModeChips_;
};

} // namespace vendrix::sim
