// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long the bridge takes on a real CH341A board: one model, used by the
// paced simulator in the window, by the simulated boards to place every clock
// and pin read in time (the call-level one and the USB-level emulator), and by
// the traffic report's estimates.
//
// The figures come from what is publicly reported for the chip on full-speed
// USB: a transfer whose reply the program waits for costs about one USB round
// trip; every command packet may cost some time beyond its instructions (how
// much depends on the host); one UIO instruction takes about 0.75 us; the
// hardware SPI stream runs at about 1.45 MHz. A bit-banged clock takes what
// the USB back end sends for it (ch341_packets.h: four sub-commands, one of
// them a pause): the pause keeps the clock at about 6 us, because an SROM call
// takes SDATA within about 10 us and the engine looks for it in the third
// clock of the poll window.

#include "link/bridge_call.h"
#include "link/ch341.h"

namespace vendrix {

struct BridgeTiming {
    double roundTripUs = 1000.0;    // a transfer whose reply the program waits for
    double packetCostUs = 0.0;      // each command packet, beyond its instructions
    double spiByteUs = 5.5;         // one byte (8 clocks) of the SPI stream
    double uioInstructionUs = 0.75; // one sub-command of the chip's UIO stream
    double clockPauseUs = 3.0;      // the delay sub-command after each bit-stream clock

    // The pause the USB back end sends after each bit-stream clock: whole
    // microseconds, as the chip's delay sub-command counts them.
    unsigned bitClockPauseUs() const;
    // One bit-stream clock as the USB back end sends it.
    double bitClockUs() const;
    // Time between two SCLK clocks of the call (an SPI byte is 8 clocks);
    // calls that clock by hand (a rising D3 through CH341Set_D5_D0) take a
    // bit-stream clock.
    double clockPeriodUs(BridgeCall call) const;
    // Whole duration of a call as the USB transfer the back end makes for it:
    // `length` is clocks for a bit stream, bytes for an SPI stream, ignored
    // otherwise. Open and close touch no pin and are not timed.
    double callUs(BridgeCall call, ULONG length = 0) const;
    // The part of callUs that does not grow with the length: round trip,
    // packet cost and the instructions around the clocks.
    double callOverheadUs(BridgeCall call) const;

    // A run seen as USB traffic: a round trip for each transfer the program
    // waits for, the packet cost for each packet, and the wire time of the
    // instructions, clocks and bytes the packets carry.
    double estimateUs(unsigned long waitedTransfers, unsigned long packets, double wireUs) const
    {
        return roundTripUs * waitedTransfers + packetCostUs * packets + wireUs;
    }

    // The model used everywhere unless a test asks for another.
    static const BridgeTiming& RealBoard();
};

} // namespace vendrix
