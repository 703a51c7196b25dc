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

ChosenBridge* ChooseSessionBridge(CliSession& session)
{
    if (session.bridge)
        return session.bridge.get();
    const auto& o = session.options;
    BridgeChoice choice;
    choice.simulatePart = o.simulatePart;
    choice.supplySwitch = o.powerOnReset;
    choice.traceFile = o.traceFile;
    choice.usbEmulator = o.usbEmulator;
    choice.deviceIndex = o.deviceIndex;
    auto bridge = std::make_unique<ChosenBridge>(ChooseBridge(choice));
    if (!bridge->ok()) {
        session.err << "vendrix-cli: " << bridge->error << "\n";
        return nullptr;
    }
    session.bridge = std::move(bridge);
    return session.bridge.get();
}

Programmer* OpenProgrammer(CliSession& session)
{
    if (session.programmer)
        return session.programmer.get();

    ChosenBridge* bridge = ChooseSessionBridge(session);
    if (!bridge)
        return nullptr;
    Ch341UseBackend(bridge->backend);

    if (CH341OpenDevice(0) == kCh341NoDevice) {
        session.out << "Programmer not found." << '\n';
        session.err << "vendrix-cli: " << Ch341LastOpenError() << "\n";
        return nullptr;
    }

    session.programmer = std::make_unique<Programmer>(session.status);
    Programmer& p = *session.programmer;
    p.settings.powerOnReset = session.options.powerOnReset;
    p.settings.supply3V3 = session.options.supply3V3;
    // Hold the target in reset and set the stream bit order before any command.
    p.park();
    return &p;
}

} // namespace vendrix::cli
