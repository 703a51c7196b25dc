// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fault for the simulated board: the target stops answering part way
// through a command, as when its supply fails or its lead comes off. The back
// end sits in front of a simulated bridge and, once a set number of bridge
// calls have passed, cuts the part off the wire; the bridge itself works on,
// so every later call succeeds but no part hears or drives the lines.

#include "link/forwarding_backend.h"
#include "sim/ch341/simulated_ch341.h"

#include <memory>

namespace vendrix::sim {

class TargetLossBackend : public ForwardingBackend {
public:
    // callsBeforeLoss < 0: the target never goes. Calls are counted like
    // SimulatedCh341::vanishAfterCalls counts them: open not, close and every
    // other call yes; call number callsBeforeLoss (from 0) is the first that
    // meets no target.
    TargetLossBackend(std::shared_ptr<SimulatedCh341> board, int callsBeforeLoss);

    // Calls made so far, counted as above.
    int calls() const { return calls_; }

protected:
    void beforeCall(BridgeCall call, ULONG length) override;

private:
    std::shared_ptr<SimulatedCh341> board_;
    int callsBeforeLoss_;
    int calls_ = 0;
};

} // namespace vendrix::sim
