// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/reset_box.h"

namespace vendrix {

bool ResetBox::setChecked(bool checked)
{
    if (checked == checked_)
        return true;
    checked_ = checked;
    status_.setResetBoxChecked(checked);
    // D0 becomes the only driven pin; SDATA and SCLK are released.
    return bridge_.CH341SetOutput(0x1F, kPinD0, checked ? 1 : 0);
}

} // namespace vendrix
