// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/gang_setup.h"

#include "cli/bridge_selection.h"
#include "cli/gang_run.h"
#include "cli/programmer_setup.h"
#include "link/usb/libusb_transport.h"
#include "sim/board/wiring_fault.h"

#include <memory>
#include <ostream>

namespace vendrix::cli {
namespace {

BridgeSelection SelectionOf(const GangOptions& gang)
{
    std::string ignored;
    if (!gang.deviceText.empty())
        return ParseBridgeSelection(gang.deviceText, ignored).value_or(BridgeSelection{});
    BridgeSelection selection;
    if (gang.simulatedParts.size() > 1)
        selection.all = true;
    else
        selection.indices = {0};
    return selection;
}

BridgeChoice ChoiceFor(const GlobalOptions& options)
{
    BridgeChoice choice;
    choice.supplySwitch = options.powerOnReset;
    choice.traceFile = options.traceFile;
    choice.vcdFile = options.vcdFile;
    choice.usbEmulator = options.usbEmulator;
    // The same wiring fault on every simulated board, as on one.
    if (!options.wiringFault.empty())
        choice.wiringFault = sim::WiringFaultByName(options.wiringFault).value_or(sim::WiringFault::None);
    return choice;
}

// One simulated bridge per listed part, each on a bus of its own.
bool SimulatedBridges(const GlobalOptions& options, const GangOptions& gang, const BridgeSelection& selection,
                      std::vector<GangBridge>& bridges, std::string& error)
{
    for (size_t i : PickBridges(selection, gang.simulatedParts.size(), error)) {
        BridgeChoice choice = ChoiceFor(options);
        choice.simulatePart = gang.simulatedParts[i];
        GangBridge bridge{i, "sim-" + std::to_string(i), choice.simulatePart, ChooseBridge(choice)};
        if (!bridge.bridge.ok()) {
            error = bridge.bridge.error;
            return false;
        }
        bridges.push_back(std::move(bridge));
    }
    return error.empty();
}

// Real bridges in bus order, each driven through a USB context of its own.
bool RealBridges(const GlobalOptions& options, const BridgeSelection& selection, std::vector<GangBridge>& bridges,
                 std::string& error)
{
    const auto attached = MakeLibusbTransport()->listBridges();
    for (size_t i : PickBridges(selection, attached.size(), error)) {
        BridgeChoice choice = ChoiceFor(options);
        choice.deviceIndex = i;
        GangBridge bridge{i, attached[i].portPath, {}, ChooseBridge(choice)};
        if (!bridge.bridge.ok()) {
            error = bridge.bridge.error;
            return false;
        }
        bridges.push_back(std::move(bridge));
    }
    return error.empty();
}

} // namespace

bool WantsGangRun(const GangOptions& gang, bool severalBridges)
{
    return severalBridges || !gang.serialText.empty() || !gang.serialStateFile.empty() || gang.createSerialState ||
           !gang.logFile.empty();
}

bool CheckGangOptions(const GlobalOptions& options, const GangOptions& gang, bool severalBridges, std::string& error)
{
    if (!gang.serialStateFile.empty() && gang.serialText.empty()) {
        error = "--serial-state needs --serial ADDR:FIRST";
        return false;
    }
    if (gang.createSerialState && gang.serialStateFile.empty()) {
        error = "--create-serial-state needs --serial-state FILE";
        return false;
    }
    if (severalBridges && !options.traceFile.empty()) {
        error = "--trace follows one bridge; choose it with --device N";
        return false;
    }
    return gang.serialText.empty() || ParseSerialSpec(gang.serialText, error).has_value();
}

int RunGangFromOptions(const GlobalOptions& options, const GangOptions& gang, bool severalBridges,
                       const std::vector<ParsedCommand>& chain, std::ostream& out, std::ostream& err)
{
    GangPlan plan;
    plan.options = options;
    plan.chain = chain;
    plan.several = severalBridges;

    std::string error;
    std::unique_ptr<SerialCounter> serials;
    if (!gang.serialText.empty()) {
        plan.serial = ParseSerialSpec(gang.serialText, error);
        serials = std::make_unique<SerialCounter>(*plan.serial, gang.serialStateFile, gang.createSerialState);
        plan.serials = serials.get();
        // A state file that is missing or read-only stops the run before any bridge is touched.
        if (const std::string problem = serials->stateFileProblem(); !problem.empty()) {
            err << "vendrix-cli: " << problem << "\n";
            return 1;
        }
    }
    // A log that cannot be written stops the run before any bridge is touched.
    std::unique_ptr<ProductionLog> log;
    if (!gang.logFile.empty()) {
        log = ProductionLog::open(gang.logFile, error);
        if (!log) {
            err << "vendrix-cli: " << error << "\n";
            return 1;
        }
        plan.log = log.get();
        if (!log->repairNotice().empty())
            err << "vendrix-cli: " << log->repairNotice() << "\n";
    }

    const BridgeSelection selection = SelectionOf(gang);
    std::vector<GangBridge> bridges;
    bool built = gang.simulatedParts.empty() ? RealBridges(options, selection, bridges, error)
                                             : SimulatedBridges(options, gang, selection, bridges, error);
    if (built && bridges.size() > kMostBridgesAtOnce) {
        error = "at most " + std::to_string(kMostBridgesAtOnce) + " bridges at once";
        built = false;
    }
    if (!built) {
        if (!severalBridges)
            out << "Programmer not found." << '\n';
        err << "vendrix-cli: " << error << "\n";
        return 1;
    }

    const auto outcomes = RunGang(std::move(bridges), plan, out, err);
    if (severalBridges)
        out << "\n" << GangSummaryTable(outcomes);
    out.flush();
    return GangExitStatus(outcomes);
}

} // namespace vendrix::cli
