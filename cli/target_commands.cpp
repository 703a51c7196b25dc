// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on the target: identify, read, verify, program, erase, checksum,
// secure. Each prints the silicon ID box and the status box as the window
// shows them. Each runs once more on the safe wire when the fast wire failed
// it (RunWithWireFallback), and says so on standard error.

#include "cli/command_registry.h"
#include "cli/programmer_setup.h"
#include "cli/progress_bar.h"
#include "cli/session.h"
#include "target/wire_fallback.h"

namespace vendrix::cli {
namespace {

using Action = TargetResult (*)(CliSession&, Programmer&);

// With --retries: which entry found the part, or that none did.
void ReportEntryTries(CliSession& session, const Programmer& p)
{
    const int tries = p.lastEntry.tries;
    if (p.EntryRetries == 0 || tries == 0)
        return;
    if (p.profile.FlashSizeKB != 0)
        session.err << "vendrix-cli: target entry succeeded on try " << tries << " of " << p.EntryRetries + 1 << "\n";
    else
        session.err << "vendrix-cli: no part answered in " << tries << " tries\n";
}

CommandResult RunOnTarget(CliSession& session, Action action)
{
    Programmer* programmer = OpenProgrammer(session);
    if (!programmer)
        return CommandResult::Failed;
    session.status.setStatus("");
    programmer->StopRequest.store(0);
    RouteInterruptsTo(programmer);
    const TargetResult result = action(session, *programmer);
    RouteInterruptsTo(nullptr);
    session.printDeviceName();
    session.printStatus();
    session.printNotices();
    ReportEntryTries(session, *programmer);
    return result == TargetResult::Done ? CommandResult::Ok : CommandResult::Failed;
}

TargetResult Identify(CliSession&, Programmer& p)
{
    return RunWithWireFallback(p, WireVerdicts::Entry, [&p] { return p.checkAgain(); });
}

TargetResult ReadOrVerify(CliSession& session, Programmer& p, uint8_t mode)
{
    p.VerifyMode = mode;
    if (mode == 0)
        session.caption = "Vendrix CH341A"; // the image no longer holds the file
    const TargetResult result = RunWithWireFallback(p, WireVerdicts::EntryAndRead,
                                                    [&] { return p.readOrVerify(*session.image); });
    p.finishRun(Programmer::RunKind::ReadOrVerify);
    return p.StopRequest.load() == 1 ? TargetResult::Stopped : result;
}

// Verify and program need code in the image (the window disables both
// buttons while it holds none); comparing against nothing proves nothing.
bool RefusedWithoutCode(CliSession& session)
{
    if (session.image->CodeCount != 0)
        return false;
    session.status.setStatus("No code data.");
    return true;
}

TargetResult Read(CliSession& s, Programmer& p) { return ReadOrVerify(s, p, 0); }

TargetResult Verify(CliSession& session, Programmer& p)
{
    if (RefusedWithoutCode(session))
        return TargetResult::NothingToDo;
    return ReadOrVerify(session, p, 1);
}

TargetResult Program(CliSession& session, Programmer& p)
{
    if (RefusedWithoutCode(session))
        return TargetResult::NothingToDo;
    // The wire may fail the entry; a failed write is the command's own end.
    const TargetResult result = RunWithWireFallback(p, WireVerdicts::Entry, [&] { return p.program(*session.image); });
    p.finishRun(Programmer::RunKind::Program);
    return p.StopRequest.load() == 1 ? TargetResult::Stopped : result;
}

TargetResult Erase(CliSession&, Programmer& p)
{
    return RunWithWireFallback(p, WireVerdicts::Entry, [&p] { return p.erase(); });
}

TargetResult Checksum(CliSession& session, Programmer& p)
{
    return RunWithWireFallback(p, WireVerdicts::Entry, [&] { return p.deviceChecksum(*session.image); });
}

TargetResult Secure(CliSession& session, Programmer& p)
{
    if (session.image->SecurityCount <= 0) {
        session.status.setStatus("No protection data.");
        return TargetResult::NothingToDo;
    }
    return RunWithWireFallback(p, WireVerdicts::Entry, [&] { return p.secure(*session.image); });
}

CommandSpec TargetCommand(const char* name, const char* help, Action action)
{
    CommandSpec spec;
    spec.name = name;
    spec.usage = name;
    spec.help = help;
    spec.run = [action](CliSession& s, const std::vector<std::string>&) { return RunOnTarget(s, action); };
    return spec;
}

} // namespace

void RegisterTargetCommands(CommandRegistry& registry)
{
    registry.add(TargetCommand("identify", "identify the attached part (Check again)", Identify));
    registry.add(TargetCommand("read", "read the part's flash into the image", Read));
    registry.add(TargetCommand("verify", "compare the part's flash with the image", Verify));
    registry.add(TargetCommand("program", "erase the part and program the image into it", Program));
    registry.add(TargetCommand("erase", "erase the part", Erase));
    registry.add(TargetCommand("checksum", "show the part's flash checksum and the image's", Checksum));
    registry.add(TargetCommand("secure", "write the image's block protection into the part", Secure));
}

} // namespace vendrix::cli
