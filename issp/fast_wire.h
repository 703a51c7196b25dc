// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fast wire: clocks as bytes of the SPI stream (CH341StreamSPI4), 8 a
// byte. Each stretch between two breaks is led by as many zero bits as make
// it whole bytes (the first by the zero clocks owed too), so that every break
// falls on a byte boundary, where the back end may put zero bytes to keep a
// run in one packet.

#include "issp/wire.h"

namespace vendrix {

class FastWire : public IsspWire {
public:
    WireKind kind() const override { return WireKind::Fast; }
    // At the SPI stream's rate (about 0.7 us a clock) clock 24 is some 17 us
    // after the vector.
    int answerClock() const override { return kAnswerClock; }
    int judgedWindowClocks() const override { return kAnswerClock + 1; }
    bool send(Ch341Bridge& bridge, WireStream& stream) override;

    static constexpr int kAnswerClock = 24;
};

} // namespace vendrix
