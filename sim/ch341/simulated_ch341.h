// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A CH341A bridge board in software, with a simulated PSoC 1 on its pins:
// D5 drives and D7 senses SDATA, D3 is SCLK, D0 is the target's XRES or its
// supply switch. Give it to a Ch341Bridge; the CH341 calls then work
// on it as on a real board.

#include "link/ch341.h"
#include "sim/board/board_pins.h"
#include "sim/psoc1/simulated_psoc1.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace vendrix::sim {

// Pin behaviour (the wire itself is BoardPins):
// - SDATA: the target's level while it drives the line, else D5's level when
//   D5 is an output, else the target's pull-down (0).
// - CH341BitStreamSPI makes D0, D3 and D5 outputs. Each returned byte keeps
//   bits 0..6 as sent, with bit 7 replaced by SDATA as sampled in its clock.
//   D0 and D5 keep the last byte's levels; SCLK rests low.
// - CH341StreamSPI4 makes D3 and D5 outputs and leaves D0 alone (chip select
//   0). The bit order follows CH341SetStream bit 7 (set: most significant bit
//   first); a freshly powered bridge shifts least significant bit first.
// - A rising D3 made with CH341Set_D5_D0 or CH341SetOutput is a clock too.
// - CH341GetInput: bit 7 = SDATA, bits 0..5 = the levels driven on D0..D5
//   (released pins read 0). Each call is one pin read for the target.
// - Time: every call but open and close costs what the USB back end's
//   transfer for it costs, every clock its clock period (BridgeTiming,
//   through BoardPins).
class SimulatedCh341 : public Ch341Backend {
public:
    SimulatedCh341() = default; // present, closed, nothing attached

    void attach(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring = D0Wiring::Xres);
    void detach(); // the target loses power
    std::shared_ptr<SimulatedPsoc1> target() const;
    // A wiring fault between the bridge's pins and the part (sim/wiring_fault.h).
    void setWiringFault(WiringFault fault);

    // false: unplugged, open fails and every call fails. Plugging it back in
    // gives a freshly powered bridge (pins released, least significant bit first).
    void setPresent(bool present);
    // After n more bridge calls (open not counted, close counted) the bridge is
    // unplugged: that call and every later one fail, buffers untouched.
    void vanishAfterCalls(int n);
    // The timing model the board places clocks and reads with.
    void setTiming(const BridgeTiming& timing);

    OpenResult open() override;
    void close() override;
    bool setD5D0(ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG& status) override;
    bool setStream(ULONG mode) override;
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override;
    // The board's simulated time.
    double nowUs() override;
    BridgeError lastFailure() const override;

private:
    bool beginCall(BridgeCall kind);
    void unplug();
    uint8_t shiftByte(uint8_t out);

    mutable std::mutex mutex_;
    BoardPins pins_;
    bool present_ = true;
    bool open_ = false;
    int callsBeforeVanishing_ = -1; // -1: not vanishing
    bool msbFirst_ = false;
};

// A bridge with the named part attached; nullptr when the part is unknown.
std::shared_ptr<SimulatedCh341> MakeSimulatedProgrammer(std::string_view partName, D0Wiring wiring = D0Wiring::Xres);

} // namespace vendrix::sim
