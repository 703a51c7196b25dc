// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long the bridge takes for each call on a real CH341A board: one model,
// used by the paced simulator in the window, by the simulated target to place
// every clock and pin read in time, and by the traffic report's estimates.
//
// The figures come from what is publicly reported for the chip on full-speed
// USB: a call the program waits for costs about one USB round trip; the
// hardware SPI stream runs at about 1.45 MHz. A bit-banged clock (UIO stream:
// out clock low, out clock high, in) can run at about 400 kHz (2.5 us), but
// the back end paces bit streams at 200 kHz: an SROM call takes SDATA within
// about 10 us, and the engine looks for it in the third clock of the poll
// window, which at 400 kHz comes only 7.5 us after the call starts; at 5 us
// per clock it comes after 15 us.

#include "link/ch341.h"

namespace vendrix {

enum class BridgeCall { Open, Close, SetD5D0, SetOutput, GetInput, SetStream, BitStream, StreamSpi4 };

struct BridgeTiming {
    double roundTripUs = 1000.0;    // a call the program must wait for
    double bitClockUs = 5.0;        // one clock of CH341BitStreamSPI
    double spiByteUs = 5.5;         // one byte (8 clocks) of CH341StreamSPI4
    double uioInstructionUs = 0.75; // one sub-command of the chip's UIO stream

    // Time from a call's start until its first clock reaches the pins.
    double wireStartUs() const { return roundTripUs / 2.0; }
    // Time one clock (bit stream) or one byte (SPI stream) occupies the wire.
    double unitUs(BridgeCall call) const;
    // Time between two SCLK clocks of the call (an SPI byte is 8 clocks);
    // calls that clock by hand (a rising D3 through CH341Set_D5_D0) take a
    // bit-stream clock.
    double clockPeriodUs(BridgeCall call) const;
    // The pause the USB back end puts after each bit-stream clock (three UIO
    // instructions: rise, sample, fall) so that a clock takes bitClockUs;
    // whole microseconds, as the chip's delay sub-command counts them.
    unsigned bitClockPauseUs() const;
    // Whole duration of a call: `length` is clocks for a bit stream, bytes
    // for an SPI stream, ignored otherwise. Open and close touch no pin and
    // are not timed.
    double callUs(BridgeCall call, ULONG length = 0) const;

    // A run seen as USB traffic: each waited transfer costs a round trip, and
    // the clocks and bytes it carries their wire time.
    double estimateUs(unsigned long waitedTransfers, unsigned long bitClocks, unsigned long spiBytes) const
    {
        return roundTripUs * waitedTransfers + bitClockUs * bitClocks + spiByteUs * spiBytes;
    }

    // The model used everywhere unless a test asks for another.
    static const BridgeTiming& RealBoard();
};

} // namespace vendrix
