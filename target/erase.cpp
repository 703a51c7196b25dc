// SPDX-License-Identifier: GPL-3.0-or-later
// Erase the whole flash of the part (and with it all block protection), and
// see that it is: every bank then sums to 0000.

#include "target/programmer.h"
#include "target/vectors.h"

#include <optional>

namespace vendrix {

TargetResult Programmer::erase()
{
    if (!enterTarget())
        return TargetResult::NoDevice;
    if (stoppedBeforeChange())
        return TargetResult::Stopped;
    return eraseEnteredPart();
}

TargetResult Programmer::eraseEnteredPart()
{
    engine_.StartLongFunction(ERASE);
    // The end is seen twice: a part reset before EraseAll ends is left half erased.
    if (const std::optional<TargetResult> ended = endUnless(engine_.SromCompletedConfirmed()))
        return *ended;
    if (const std::optional<TargetResult> ended = checkErased())
        return *ended;
    status_.setStatus("Target erased!");
    park();
    return TargetResult::Done;
}

} // namespace vendrix
