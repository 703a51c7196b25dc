#include "cli/programmer_setup.h"

#include "link/ch341.h"
#include "sim/bridge_choice.h"

#include <atomic>
#include <csignal>
#include <ostream>

namespace vendrix::cli {
namespace {

std::atomic<std::atomic<int32_t>*> g_stopFlag{nullptr};

extern "C" void OnInterrupt(int)
{
    if (auto* flag = g_stopFlag.load())
        flag->store(1);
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

    const auto& o = session.options;
    ChosenBridge bridge = ChooseBridge({o.simulatePart, o.powerOnReset, false, o.traceFile});
    if (!bridge.ok()) {
        session.err << "vendrix-cli: " << bridge.error << "\n";
        return nullptr;
    }
    std::shared_ptr<Ch341Backend> backend = bridge.backend;
    session.traceStream = std::move(bridge.trace);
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
