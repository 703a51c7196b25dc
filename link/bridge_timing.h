#pragma once
// How long the bridge takes for each call on a real CH341A board: one model,
// used by the paced simulator in the window, by the simulated target to place
// every clock and pin read in time, and by the traffic report's estimates.
//
// The figures come from what is publicly reported for the chip on full-speed
// USB: a call the program waits for costs about one USB round trip; a
// bit-banged clock (UIO stream: out clock low, out clock high, in) runs at
// about 400 kHz; the hardware SPI stream at about 1.45 MHz.

#include "link/ch341.h"

namespace vendrix {

enum class BridgeCall { Open, Close, SetD5D0, SetOutput, GetInput, SetStream, BitStream, StreamSpi4 };

struct BridgeTiming {
    double roundTripUs = 1000.0;    // a call the program must wait for
    double bitClockUs = 2.5;        // one clock of CH341BitStreamSPI
    double spiByteUs = 5.5;         // one byte (8 clocks) of CH341StreamSPI4

    // Time from a call's start until its first clock reaches the pins.
    double wireStartUs() const { return roundTripUs / 2.0; }
    // Time one clock (bit stream) or one byte (SPI stream) occupies the wire.
    double unitUs(BridgeCall call) const;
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
