#pragma once
// A fault for the simulated board: the target stops answering part way
// through a command, as when its supply fails or its lead comes off. The back
// end sits in front of a simulated bridge and, once a set number of bridge
// calls have passed, cuts the part off the wire; the bridge itself works on,
// so every later call succeeds but no part hears or drives the lines.

#include "link/ch341.h"
#include "sim/simulated_ch341.h"

#include <memory>

namespace vendrix::sim {

class TargetLossBackend : public Ch341Backend {
public:
    // callsBeforeLoss < 0: the target never goes. Calls are counted like
    // SimulatedCh341::vanishAfterCalls counts them: open not, close and every
    // other call yes; call number callsBeforeLoss (from 0) is the first that
    // meets no target.
    TargetLossBackend(std::shared_ptr<SimulatedCh341> board, int callsBeforeLoss);

    // Calls made so far, counted as above.
    int calls() const { return calls_; }

    OpenResult open(ULONG index) override;
    void close(ULONG index) override;
    bool setD5D0(ULONG index, ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG index, ULONG& status) override;
    bool setStream(ULONG index, ULONG mode) override;
    bool bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer) override;

private:
    void beforeCall();

    std::shared_ptr<SimulatedCh341> board_;
    int callsBeforeLoss_;
    int calls_ = 0;
};

} // namespace vendrix::sim
