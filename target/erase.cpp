// SPDX-License-Identifier: GPL-3.0-or-later
// Erase the whole flash of the part (and with it all block protection).

#include "target/programmer.h"
#include "target/vectors.h"

namespace vendrix {

TargetResult Programmer::erase()
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    engine_.StartLongFunction(ERASE);
    const bool erased = engine_.SromCompleted();
    if (engine_.TransferFailed())
        return endWithTransferFailure();
    status_.setStatus(erased ? "Target erased!" : kProcessFailed);
    park();
    return erased ? TargetResult::Done : TargetResult::Failed;
}

} // namespace vendrix
