// SPDX-License-Identifier: GPL-3.0-or-later
// `devices`: the CH341A bridges attached, and whether they can be opened.

#include "cli/command_registry.h"
#include "cli/programmer_setup.h"
#include "cli/session.h"

#include <cstdio>
#include <ostream>

namespace vendrix::cli {
namespace {

std::string BridgeLine(size_t index, const UsbBridgeInfo& info)
{
    char where[48];
    std::snprintf(where, sizeof where, "  %zu: bus %03d address %03d: ", index, info.bus, info.address);
    return where + (info.canOpen ? std::string("can be opened") : info.whyNot);
}

CommandResult ListDevices(CliSession& session, const std::vector<std::string>&)
{
    ChosenBridge* bridge = ChooseSessionBridge(session);
    if (!bridge)
        return CommandResult::Failed;
    if (!bridge->usb) {
        session.out << "No CH341A bridge found (the simulated programmer is not on USB; add --usb-emulator).\n";
        return CommandResult::Ok;
    }
    const auto bridges = bridge->usb->listBridges();
    if (bridges.empty()) {
        session.out << "No CH341A bridge found.\n";
        return CommandResult::Ok;
    }
    session.out << "CH341A bridges (1A86:5512) in bus order; --device N picks one:\n";
    for (size_t i = 0; i < bridges.size(); ++i)
        session.out << BridgeLine(i, bridges[i]) << "\n";
    return CommandResult::Ok;
}

} // namespace

void RegisterDeviceCommands(CommandRegistry& registry)
{
    CommandSpec spec;
    spec.name = "devices";
    spec.usage = "devices";
    spec.help = "list the CH341A bridges attached and whether they can be opened";
    spec.run = ListDevices;
    registry.add(std::move(spec));
}

} // namespace vendrix::cli
