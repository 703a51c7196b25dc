// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pins of a CH341A board with a simulated PSoC 1 wired to them: D5 drives
// and D7 senses SDATA, D3 is SCLK, D0 is the target's XRES or its supply
// switch. Every simulated bridge (the call-level one and the USB-level
// emulator) drives the target through this one model, so both see the same
// wire, placed in time by one bridge timing model: each bridge call (USB
// transfer) costs what the USB back end's transfer for it costs, each clock
// its clock period, and a pin read made outside a transfer a round trip.

#include "link/usb/bridge_timing.h"
#include "sim/psoc1/simulated_psoc1.h"
#include "sim/board/wiring_fault.h"

#include <cstdint>
#include <memory>

namespace vendrix::sim {

// How the board wires D0 to the target.
enum class D0Wiring {
    Xres,         // D0 high: target held in reset
    SupplySwitch, // D0 high: target supply off
};

inline constexpr uint8_t kBoardD0 = 0x01;
inline constexpr uint8_t kBoardD3 = 0x08;
inline constexpr uint8_t kBoardD5 = 0x20;
inline constexpr uint8_t kBoardD7 = 0x80;
inline constexpr uint8_t kBoardSettablePins = 0x3F; // D6 and D7 are inputs only

class BoardPins {
public:
    void attach(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring);
    void detach();
    const std::shared_ptr<SimulatedPsoc1>& target() const { return target_; }
    // A wiring fault between the pins and the attached part (None: the board
    // as it should be). The part starts over as on a fresh attach.
    void setWiringFault(WiringFault fault);
    WiringFault wiringFault() const { return wire_.fault(); }

    // D0..D5: which are outputs and at which levels, all in one step. A
    // rising SCLK made this way clocks the target (true: it did; its sample
    // is then lastSample()); D0 changes reach the target as they happen. A
    // step that raises SCLK and changes what the host puts on SDATA is a
    // violation the target records: the host must set data before the edge;
    // so is a step that lowers SCLK and changes SDATA, where the part samples.
    // A part that samples after the falling edge hears the bit as SCLK falls.
    bool setPins(uint8_t outputs, uint8_t levels);
    bool lastSample() const { return lastSample_; }
    void makeOutputs(uint8_t pins) { outputs_ |= pins & kBoardSettablePins; }
    void setDriven(uint8_t pin, bool output)
    {
        outputs_ = static_cast<uint8_t>((output ? outputs_ | pin : outputs_ & ~pin) & kBoardSettablePins);
    }
    void setLevel(uint8_t pin, bool high);
    uint8_t outputs() const { return outputs_; }
    uint8_t levels() const { return levels_; }
    // Pins both driven and high.
    bool driven(uint8_t pin) const { return (outputs_ & levels_ & pin) != 0; }
    // Passes a change of D0 made with setLevel on to the target.
    void applyD0();

    // One SCLK pulse with SDATA as D5 leaves it; returns SDATA as sampled.
    bool clockTarget();
    // A pin read: bit 7 = SDATA, bits 0..5 = the levels driven on D0..D5
    // (released pins read 0).
    uint8_t readPins();

    // The chip lets go of every pin (unplugged or reset).
    void releaseAll();
    // A new USB transfer reaches the chip: a round trip passes, and its clocks
    // take a bit-stream clock each.
    void beginBridgeCall();
    // The same for a call of a known kind: its time (none for open and close)
    // and its clock period (an SPI byte is 8 clocks).
    void beginBridgeCall(BridgeCall call);
    // A USB transfer whose time the caller places instruction by instruction
    // with waitUs (bus pauses, packet costs, round trips included): clocks
    // take no time of their own.
    void beginTimedTransfer();
    void waitUs(double us) { passTime(us); }
    // A long idle: any entry window of the target closes, any SROM function ends.
    void letTimePass();

    // The timing model (default: BridgeTiming::RealBoard()).
    void setTiming(const BridgeTiming& timing) { timing_ = timing; }
    const BridgeTiming& timing() const { return timing_; }
    // Time since the board was made, in microseconds.
    double nowUs() const { return nowUs_; }

private:
    void tellTargetD0(bool high);
    void powerTarget();
    HostLines hostLines() const;
    bool faulty() const { return wire_.fault() != WiringFault::None; }
    void passTime(double us);
    bool lateClocked() const;
    bool startLateClock();
    void finishLateClock();

    std::shared_ptr<SimulatedPsoc1> target_;
    D0Wiring wiring_ = D0Wiring::Xres;
    FaultyWire wire_;
    uint8_t outputs_ = 0;    // D0..D5 directions, 1 = output
    uint8_t levels_ = 0;     // D0..D5 output levels
    bool d0Applied_ = false; // D0 as the target last saw it

    BridgeTiming timing_ = BridgeTiming::RealBoard();
    double nowUs_ = 0.0;
    double clockPeriodUs_ = timing_.bitClockUs();
    bool lastSample_ = false;
    bool lateClockPending_ = false;  // SCLK rose for a part that samples as it falls
    bool readCoveredByCall_ = false; // the next pin read is part of the current transfer
};

} // namespace vendrix::sim
