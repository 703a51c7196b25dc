#include "sim/bridge_choice.h"

#include "link/paced_backend.h"
#include "link/trace_backend.h"

#include <fstream>

namespace vendrix {

ChosenBridge ChooseBridge(const BridgeChoice& choice)
{
    ChosenBridge chosen;
    if (!choice.simulatePart.empty()) {
        const auto wiring = choice.supplySwitch ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres;
        chosen.simulated = sim::MakeSimulatedProgrammer(choice.simulatePart, wiring);
        if (!chosen.simulated) {
            chosen.error = "unknown part '" + choice.simulatePart + "'";
            return chosen;
        }
        chosen.backend = chosen.simulated;
        if (choice.paced)
            chosen.backend = std::make_shared<PacedBackend>(chosen.backend);
    }
    // No USB back end for a real board in this build yet: every call fails.

    if (chosen.backend && !choice.traceFile.empty()) {
        auto file = std::make_unique<std::ofstream>(choice.traceFile, std::ios::trunc);
        if (!*file) {
            chosen.error = "cannot write the trace file " + choice.traceFile;
            return chosen;
        }
        chosen.backend = std::make_shared<TracingBackend>(chosen.backend, *file);
        chosen.trace = std::move(file);
    }
    return chosen;
}

} // namespace vendrix
