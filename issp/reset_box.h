// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "XRes(Stop)" / "Power OFF" box: while checked, D0 is driven high, which
// holds the target in reset (or its supply off). Changing the box drives D0
// once; setting it to the state it already has does nothing.

#include "common/status_sink.h"
#include "link/ch341.h"

namespace vendrix {

class ResetBox {
public:
    ResetBox(Ch341Bridge& bridge, StatusSink& status) : bridge_(bridge), status_(status) {}

    bool checked() const { return checked_; }
    // As a click or a program setting the box: drives D0 when the state
    // changes; false when that transfer failed.
    bool setChecked(bool checked);

private:
    Ch341Bridge& bridge_;
    StatusSink& status_;
    bool checked_ = false; // the window starts with the box unchecked
};

} // namespace vendrix
