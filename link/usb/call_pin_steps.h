// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISSP lines one bridge call moves, step by step, placed in time by the
// bridge timing model from the start of the call's activity on the pins:
//
// - A bit-stream clock goes as the USB back end sends it (ch341_packets.h):
//   one UIO step sets SDATA (D5) and D0 and lowers SCLK (D3), the next raises
//   SCLK, the next samples D7, then the pause; a step more lowers SCLK after
//   the last clock. One clock takes BridgeTiming::bitClockUs() whether it is
//   sampled or not, as the simulated board counts it.
// - An SPI stream byte is 8 clocks in BridgeTiming::spiByteUs, in the bit
//   order CH341SetStream chose. The chip puts each bit on D5 after the falling
//   edge by a delay nothing public states; the steps put it a quarter of a
//   clock after, so the new bit is there while SCLK is low, and sample D7 as
//   SCLK rises (SPI mode 0).
// - Pin settings and pin reads are one step.

#include "link/usb/bridge_timing.h"
#include "link/vcd_writer.h"

#include <cstdint>
#include <vector>

namespace vendrix {

// The ISSP lines a dump shows, in the order of the ISSP decoder's channels
// (sigrok-cli maps a dump's signals to them in order).
enum class WireSignal : uint8_t {
    Sclk,    // D3
    Sdata,   // D5, as the host drives it
    Xres,    // D0: XRES, or the supply switch in power-on mode
    SdataIn, // D7, as the bridge sampled it
};

struct PinStep {
    double atUs; // from the start of the call's activity
    WireSignal signal;
    WireLevel level;
};

struct CallSteps {
    std::vector<PinStep> steps;
    double lengthUs = 0.0; // how long the activity lasts
};

// D0..D5 as the host left them, and the SPI stream's bit order.
struct HostPins {
    uint8_t outputs = 0; // 1 = output
    uint8_t levels = 0;
    bool msbFirst = false; // a fresh bridge shifts least significant bit first
};

// CH341Set_D5_D0 and CH341SetOutput: D0..D5 become what `outputs` and
// `levels` say, all in one step.
CallSteps SetPinsSteps(HostPins& pins, uint8_t outputs, uint8_t levels);
// CH341GetInput: the sample of D7 (bit 7 of `status`).
CallSteps PinReadSteps(uint32_t status);
// CH341BitStreamSPI: `sent` as it went out; `sampled` the buffer as it came
// back (bit 7 = D7), or nullptr for clocks whose samples were not read.
CallSteps BitStreamSteps(HostPins& pins, const uint8_t* sent, const uint8_t* sampled, size_t count,
                         const BridgeTiming& timing);
// CH341StreamSPI4: `sent` and `sampled` bytes as the caller sees them;
// `chipSelect` as the call had it (bit 7 set with pin number 0 drives D0 low
// through the transfer).
CallSteps SpiStreamSteps(HostPins& pins, const uint8_t* sent, const uint8_t* sampled, size_t count, uint32_t chipSelect,
                         const BridgeTiming& timing);

} // namespace vendrix
