// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/programmer_setup.h"

#include "link/ch341.h"
#include "app/bridge_choice.h"

#include <atomic>
#include <csignal>
#include <iterator>
#include <mutex>
#include <ostream>

namespace vendrix::cli {
namespace {

// Each thread running a target command lends its stop flag to a slot; Ctrl-C
// sets every lent flag, so bridges driven side by side all stop between blocks.
constexpr size_t kStopSlots = kMostBridgesAtOnce;
std::atomic<std::atomic<int32_t>*> g_stopFlags[kStopSlots];
thread_local size_t t_stopSlot = kStopSlots;
thread_local bool t_routed = false;
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_interruptsLatch{false}; // a held run: a Ctrl-C also stops commands not yet started
std::mutex g_handlerMutex;
int g_handlerUsers = 0;

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
    for (auto& slot : g_stopFlags) {
        if (auto* flag = slot.load())
            flag->store(1);
    }
}

// Ctrl-C, a terminal closed and a service stopped all end a run the same
// way: between blocks, with the record of how far it got.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
using SignalHandler = void (*)(int);
SignalHandler g_previousHandlers[std::size(kStopSignals)];

// The handler stays while anyone needs it; what was there before comes back
// after. A signal the process was started to ignore (nohup) stays ignored.
void UseInterruptHandler(bool use)
{
    std::lock_guard lock(g_handlerMutex);
    g_handlerUsers += use ? 1 : -1;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (use && g_handlerUsers == 1) {
            g_previousHandlers[i] = std::signal(kStopSignals[i], OnInterrupt);
            if (g_previousHandlers[i] == SIG_IGN)
                std::signal(kStopSignals[i], SIG_IGN);
        } else if (!use && g_handlerUsers == 0) {
            std::signal(kStopSignals[i], g_previousHandlers[i] == SIG_ERR ? SIG_DFL : g_previousHandlers[i]);
        }
    }
}

void LendStopFlag(std::atomic<int32_t>* flag)
{
    for (size_t i = 0; i < kStopSlots; ++i) {
        std::atomic<int32_t>* empty = nullptr;
        if (g_stopFlags[i].compare_exchange_strong(empty, flag)) {
            t_stopSlot = i;
            return;
        }
    }
}

} // namespace

void RouteInterruptsTo(Programmer* programmer)
{
    if (programmer) {
        LendStopFlag(&programmer->StopRequest);
        if (!t_routed)
            UseInterruptHandler(true);
        t_routed = true;
        // Slot first, then the latch: a Ctrl-C in between is seen by one of the two.
        if (g_interruptsLatch.load() && g_interrupted.load())
            programmer->StopRequest.store(1);
        return;
    }
    if (t_stopSlot < kStopSlots) {
        g_stopFlags[t_stopSlot].store(nullptr);
        t_stopSlot = kStopSlots;
    }
    if (t_routed)
        UseInterruptHandler(false);
    t_routed = false;
}

InterruptHold::InterruptHold()
{
    g_interrupted.store(false);
    g_interruptsLatch.store(true);
    UseInterruptHandler(true);
}

InterruptHold::~InterruptHold()
{
    UseInterruptHandler(false);
    g_interruptsLatch.store(false);
}

bool InterruptRequested() { return g_interrupted.load(); }

ChosenBridge* ChooseSessionBridge(CliSession& session)
{
    if (session.bridge)
        return session.bridge.get();
    const auto& o = session.options;
    BridgeChoice choice;
    choice.simulatePart = o.simulatePart;
    choice.supplySwitch = o.powerOnReset;
    choice.traceFile = o.traceFile;
    choice.vcdFile = o.vcdFile;
    choice.usbEmulator = o.usbEmulator;
    choice.deviceIndex = o.deviceIndex;
    if (!o.wiringFault.empty())
        choice.wiringFault = sim::WiringFaultByName(o.wiringFault).value_or(sim::WiringFault::None);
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
    session.ch341 = Ch341Bridge(bridge->backend);
    if (session.ch341.CH341OpenDevice() == kCh341NoDevice) {
        session.out << "Programmer not found." << '\n';
        session.err << "vendrix-cli: " << session.ch341.lastOpenError().text << "\n";
        return nullptr;
    }

    session.programmer = std::make_unique<Programmer>(session.ch341, session.status);
    Programmer& p = *session.programmer;
    p.settings.powerOnReset = session.options.powerOnReset;
    p.settings.supply3V3 = session.options.supply3V3;
    p.EntryRetries = session.options.retries;
    p.settings.wire = WireByName(session.options.wire).value_or(WireKind::Fast);
    p.settings.writeBlankBlocks = session.options.writeBlankBlocks;
    // Hold the target in reset and set the stream bit order before any command.
    p.park();
    return &p;
}

} // namespace vendrix::cli
