// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The safe wire: clocks as the bridge's bit stream (CH341BitStreamSPI), one
// clock a step, at most 765 clocks a call. A stream longer than that goes in
// several calls, cut where no kept run is split; the part takes clocks at any
// pace outside those runs. D5 is released in the clocks the part may drive
// (read answers and windows), so the host never drives against it.

#include "issp/wire.h"

namespace vendrix {

class SafeWire : public IsspWire {
public:
    WireKind kind() const override { return WireKind::Safe; }
    // At the bit stream's rate (several microseconds a clock) the third
    // window clock.
    int answerClock() const override { return kAnswerClock; }
    // The part takes the line within about 10 us and may let it go again
    // after 60 us: four clocks span that at the bit stream's rate.
    int judgedWindowClocks() const override { return 4; }
    bool send(Ch341Bridge& bridge, WireStream& stream) override;

    static constexpr int kAnswerClock = 2;
};

} // namespace vendrix
