// SPDX-License-Identifier: GPL-3.0-or-later
// `doctor`: the wiring doctor's checklist, from the USB bridge to a read of
// the part's flash, each step with ok or FAILED and, at the end, the likely
// cause and its fix. Exit status 0 only when every step passed.

#include "cli/command_registry.h"
#include "cli/programmer_setup.h"
#include "cli/session.h"
#include "target/wiring_doctor.h"

#include <ostream>

namespace vendrix::cli {
namespace {

CommandResult RunDoctor(CliSession& session, const std::vector<std::string>&)
{
    ChosenBridge* bridge = ChooseSessionBridge(session);
    if (!bridge)
        return CommandResult::Failed;
    session.ch341 = Ch341Bridge(bridge->backend);
    TargetSettings settings;
    settings.powerOnReset = session.options.powerOnReset;
    settings.supply3V3 = session.options.supply3V3;
    settings.wire = WireByName(session.options.wire).value_or(WireKind::Fast);
    const DoctorReport report = RunWiringDoctor(session.ch341, settings, bridge->usb.get(),
                                                session.options.deviceIndex);
    for (const std::string& line : report.lines())
        session.out << line << '\n';
    return report.passed() ? CommandResult::Ok : CommandResult::Failed;
}

} // namespace

void RegisterDoctorCommand(CommandRegistry& registry)
{
    CommandSpec spec;
    spec.name = "doctor";
    spec.usage = "doctor";
    spec.help = "check the bridge, the wiring and the part step by step, and name what is wrong";
    spec.run = RunDoctor;
    registry.add(std::move(spec));
}

} // namespace vendrix::cli
