// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/target_loss.h"

namespace vendrix::sim {

// Passes calls on to a simulated board and detaches its target just before call number
// callsBeforeLoss_, counting from zero.
TargetLossBackend::TargetLossBackend(std::shared_ptr<SimulatedCh341> board, int callsBeforeLoss)
    : ForwardingBackend(board), board_(std::move(board)), callsBeforeLoss_(callsBeforeLoss)
{
}

void TargetLossBackend::beforeCall(BridgeCall, ULONG)
{
    // Equal for one call only, and for none when the limit is negative.
    if (calls_++ == callsBeforeLoss_)
        board_->detach();
}

} // namespace vendrix::sim
