// SPDX-License-Identifier: GPL-3.0-or-later
// How a target command ends when the bus fails it: the failed transfer named
// with its reason, and a release of the target that could not be made.

#include "target/programmer.h"
#include "target/vectors.h"

namespace vendrix {

std::string Programmer::transferFailureLine() const
{
    const TransferFailure& failure = *engine_.Failure();
    std::string what = failure.vector.empty() ? failure.step : std::string(VectorName(failure.vector));
    if (!failure.vectors.empty()) {
        what.clear();
        for (size_t i = 0; i < failure.vectors.size(); ++i) {
            const bool last = i + 1 == failure.vectors.size();
            what += (i == 0 ? "" : last ? " and " : ", ") + std::string(VectorName(failure.vectors[i]));
        }
    }
    if (failure.echo)
        return "USB transfer failed: the reply of " + what +
               " does not echo what was sent: check SDATA and its resistor.";
    return "USB transfer failed: " + what + " " + failure.reason + ".";
}

TargetResult Programmer::endWithTransferFailure()
{
    status_.setStatus(kProcessFailed);
    status_.addStatusLine(transferFailureLine());
    park();
    return TargetResult::Failed;
}

std::optional<TargetResult> Programmer::endUnless(bool done)
{
    if (engine_.TransferFailed())
        return endWithTransferFailure();
    if (!done) {
        status_.setStatus(kProcessFailed);
        park();
        return TargetResult::Failed;
    }
    return std::nullopt;
}

void Programmer::park()
{
    if (engine_.ParkTarget()) {
        releaseDue_ = false;
        return;
    }
    releaseDue_ = true;
    if (!releaseFailureTold_)
        status_.addStatusLine("The target could not be released: " + engine_.ParkFailure + ".");
    releaseFailureTold_ = true;
}

void Programmer::releaseIfDue()
{
    if (releaseDue_)
        park();
}

} // namespace vendrix
