#include "cli/programmer_setup.h"

#include "link/ch341.h"
#include "link/trace_backend.h"
#include "sim/simulated_ch341.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <ostream>

namespace vendrix::cli {
namespace {

std::atomic<std::atomic<int32_t>*> g_stopFlag{nullptr};

extern "C" void OnInterrupt(int)
{
    if (auto* flag = g_stopFlag.load())
        flag->store(1);
}

std::shared_ptr<Ch341Backend> ChooseBackend(CliSession& session)
{
    const auto& o = session.options;
    if (o.simulatePart.empty())
        return nullptr;   // no USB back end in this build yet
    const auto wiring = o.powerOnReset ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres;
    return sim::MakeSimulatedProgrammer(o.simulatePart, wiring);
}

} // namespace

void RouteInterruptsTo(Programmer* programmer)
{
    g_stopFlag.store(programmer ? &programmer->StopRequest : nullptr);
    std::signal(SIGINT, programmer ? OnInterrupt : SIG_DFL);
}

Programmer* OpenProgrammer(CliSession& session)
{
    if (session.programmer)
        return session.programmer.get();

    std::shared_ptr<Ch341Backend> backend = ChooseBackend(session);
    if (backend && !session.options.traceFile.empty()) {
        auto file = std::make_unique<std::ofstream>(session.options.traceFile, std::ios::trunc);
        if (!*file) {
            session.err << "vendrix-cli: cannot write the trace file " << session.options.traceFile << "\n";
            return nullptr;
        }
        backend = std::make_shared<TracingBackend>(backend, *file);
        session.traceStream = std::move(file);
    }
    Ch341UseBackend(backend);

    if (CH341OpenDevice(0) == kCh341NoDevice) {
        session.out << "Programmer not found." << '\n';
        if (!backend)
            session.err << "vendrix-cli: no CH341A programmer found (this build drives the simulated programmer "
                           "only: use --simulate PART)\n";
        else
            session.err << "vendrix-cli: " << Ch341LastOpenError() << "\n";
        return nullptr;
    }

    session.programmer = std::make_unique<Programmer>(session.status);
    Programmer& p = *session.programmer;
    p.settings.powerOnReset = session.options.powerOnReset;
    p.settings.supply3V3 = session.options.supply3V3;
    // Hold the target in reset and set the stream bit order before any command.
    p.engine().ParkTarget();
    return &p;
}

} // namespace vendrix::cli
