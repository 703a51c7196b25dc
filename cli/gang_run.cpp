// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/gang_run.h"

#include "cli/bridge_files.h"
#include "cli/line_prefix_stream.h"
#include "cli/programmer_setup.h"
#include "image/buffer_checksum.h"
#include "target/device_table.h"
#include "target/wire_fallback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

namespace vendrix::cli {
namespace {

constexpr const char* kDeviceChecksumLead = "Device Checksum= ";

std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

// The part's name without the size the silicon ID box adds, e.g. "CY8C21434".
std::string PartNumber(const std::string& deviceName) { return deviceName.substr(0, deviceName.find(" (")); }

// The two silicon ID bytes the part answered with: 00 and its part code. A
// part not in the table shows its code as "<01010101>".
std::string SiliconIdText(const std::string& deviceName)
{
    const std::string number = PartNumber(deviceName);
    if (const DeviceInfo* part = FindDeviceByName(number))
        return Hex4(part->partCode);
    if (number.size() == 10 && number.front() == '<' && number.back() == '>')
        return Hex4(static_cast<unsigned>(std::stoul(number.substr(1, 8), nullptr, 2)));
    return {};
}

// One bridge's run: its own session, streams and back end on its own thread.
class BridgeRun {
public:
    BridgeRun(GangBridge bridge, const GangPlan& plan, SharedLineWriter& out, SharedLineWriter& err)
        : bridge_(std::move(bridge)), plan_(plan),
          out_(out, plan.several ? BridgePrefix(bridge_.index, bridge_.port) : std::string()),
          err_(err, plan.several ? BridgePrefix(bridge_.index, bridge_.port) : std::string())
    {
    }

    BridgeOutcome run();

private:
    void runChain(CliSession& session);
    CommandResult runCommand(CliSession& session, const ParsedCommand& command);
    bool putSerialIntoImage(CliSession& session);
    bool partAnswers(CliSession& session);
    bool takeSerial(CliSession& session);
    bool logSerial(uint64_t number, const std::string& fate, bool earlierRun, std::string& error);
    void noteSerialFate(const std::string& command, CommandResult result);
    void noteWhatThePartSaid(CliSession& session, const ParsedCommand& command, CommandResult result);
    void appendToLog();

    GangBridge bridge_;
    const GangPlan& plan_;
    LinePrefixStream out_;
    LinePrefixStream err_;
    BridgeOutcome outcome_;
};

BridgeOutcome BridgeRun::run()
{
    RunRecord& record = outcome_.record;
    record.time = IsoUtcNow();
    record.bridgeIndex = bridge_.index;
    record.bridgePort = bridge_.port;
    record.supply3V3 = plan_.options.supply3V3;
    record.powerOnReset = plan_.options.powerOnReset;
    const auto start = std::chrono::steady_clock::now();
    try {
        GlobalOptions options = plan_.options;
        options.simulatePart = bridge_.simulatedPart;
        CliSession session(options, out_, err_);
        session.status.stopDrawing();
        session.bridge = std::make_unique<ChosenBridge>(std::move(bridge_.bridge));
        runChain(session);
        record.imageChecksum = Hex4(BufferChecksum(*session.image));
    } catch (const std::exception& e) {
        err_ << "vendrix-cli: " << e.what() << "\n";
        outcome_.ok = false;
        record.result = "failed";
    }
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    appendToLog();
    return outcome_;
}

void BridgeRun::runChain(CliSession& session)
{
    RunRecord& record = outcome_.record;
    outcome_.ok = true;
    record.result = "ok";
    for (const auto& command : plan_.chain) {
        if (!outcome_.ok || InterruptRequested()) {
            if (outcome_.ok)
                record.result = "stopped";
            outcome_.ok = false;
            record.commands.emplace_back(command.spec->name, "not run");
            continue;
        }
        const CommandResult result = runCommand(session, command);
        noteWhatThePartSaid(session, command, result);
        if (result == CommandResult::Failed) {
            outcome_.ok = false;
            record.result = InterruptRequested() ? "stopped" : "failed";
        }
    }
}

CommandResult BridgeRun::runCommand(CliSession& session, const ParsedCommand& command)
{
    auto& commands = outcome_.record.commands;
    const std::string& name = command.spec->name;
    std::vector<std::string> args = command.args;
    if (TakesFileName(command)) {
        std::string error;
        args.front() = BridgeFileName(args.front(), bridge_.index, outcome_.record.serial, error);
        if (!error.empty()) {
            err_ << "vendrix-cli: " << error << "\n";
            commands.emplace_back(name, "refused");
            return CommandResult::Failed;
        }
    }
    if (name == "program" && plan_.serial && !putSerialIntoImage(session)) {
        commands.emplace_back(name, InterruptRequested() ? "stopped" : "refused");
        return CommandResult::Failed;
    }
    const CommandResult result = command.spec->run(session, args);
    const bool stopped = result == CommandResult::Failed && InterruptRequested();
    commands.emplace_back(name, result == CommandResult::Ok ? "ok" : stopped ? "stopped" : "failed");
    noteSerialFate(name, result);
    return result;
}

// Every program of the chain writes the bridge's one number, into whatever
// image it writes: the number in the log is the number in the part.
bool BridgeRun::putSerialIntoImage(CliSession& session)
{
    const SerialSpec& spec = *plan_.serial;
    if (const std::string problem = SerialPlaceProblem(spec, *session.image); !problem.empty()) {
        err_ << "vendrix-cli: " << problem << "; nothing written\n";
        return false;
    }
    if (!outcome_.record.serial && !takeSerial(session))
        return false;
    WriteSerial(spec, *outcome_.record.serial, *session.image);
    return true;
}

// An empty socket or a stop spends no number. Once spent, a number stays
// spent whatever the programming does, and its fate is logged step by step.
bool BridgeRun::takeSerial(CliSession& session)
{
    if (!partAnswers(session))
        return false;
    if (InterruptRequested()) {
        session.status.setStatus("Process terminated.");
        session.status.addStatusLine(kNothingChanged);
        session.printStatus();
        return false;
    }
    uint64_t number = 0;
    std::string error;
    SerialTakenRecorder record;
    if (plan_.log)
        record = [this](uint64_t n, bool earlierRun, std::string& e) {
            return logSerial(n, earlierRun ? "unused" : "taken", earlierRun, e);
        };
    if (!plan_.serials->take(number, error, record)) {
        err_ << "vendrix-cli: " << error << "; nothing written\n";
        return false;
    }
    outcome_.record.serial = number;
    outcome_.record.serialFate = "taken";
    out_ << "Serial number " << number << "\n";
    return true;
}

// Identifies the part quietly; says what the silicon ID box says only when none answered.
bool BridgeRun::partAnswers(CliSession& session)
{
    Programmer* programmer = OpenProgrammer(session);
    if (!programmer)
        return false;
    const bool found = RunWithWireFallback(*programmer, WireVerdicts::Entry,
                                           [programmer] { return programmer->checkAgain(); }) == TargetResult::Done;
    session.printNotices();
    if (found) {
        outcome_.record.part = programmer->profile.DeviceName;
        outcome_.record.siliconId = SiliconIdText(outcome_.record.part);
    } else {
        session.printDeviceName();
        session.printStatus();
    }
    return found;
}

bool BridgeRun::logSerial(uint64_t number, const std::string& fate, bool earlierRun, std::string& error)
{
    SerialRecord record;
    record.time = IsoUtcNow();
    if (!earlierRun) {
        record.bridgeIndex = bridge_.index;
        record.bridgePort = bridge_.port;
        record.part = outcome_.record.part;
        record.siliconId = outcome_.record.siliconId;
    }
    record.serial = number;
    record.fate = fate;
    return plan_.log->append(SerialRecordJson(record), error);
}

// After a program: written, failed or stopped; after a verify of what was
// written: verified or failed.
void BridgeRun::noteSerialFate(const std::string& command, CommandResult result)
{
    RunRecord& record = outcome_.record;
    const bool judges = command == "program" || (command == "verify" && record.serialFate == "written");
    if (!record.serial || !judges)
        return;
    const bool stopped = result == CommandResult::Failed && InterruptRequested();
    if (stopped && command == "verify")
        return; // a stopped verify says nothing of the part
    record.serialFate = result == CommandResult::Ok ? (command == "program" ? "written" : "verified")
                        : stopped                   ? "stopped"
                                                    : "failed";
    std::string error;
    if (plan_.log && !logSerial(*record.serial, record.serialFate, false, error)) {
        err_ << "vendrix-cli: " << error << "\n";
        outcome_.ok = false;
        record.result = "not logged";
    }
}

void BridgeRun::noteWhatThePartSaid(CliSession& session, const ParsedCommand& command, CommandResult result)
{
    RunRecord& record = outcome_.record;
    if (session.programmer && session.programmer->profile.FlashSizeKB != 0) {
        record.part = session.programmer->profile.DeviceName;
        record.siliconId = SiliconIdText(record.part);
    }
    if (command.spec->name != "checksum" || result != CommandResult::Ok)
        return;
    for (const auto& line : session.status.statusLines()) {
        if (line.rfind(kDeviceChecksumLead, 0) == 0)
            record.deviceChecksum = line.substr(std::string(kDeviceChecksumLead).size());
    }
}

void BridgeRun::appendToLog()
{
    if (!plan_.log)
        return;
    std::string error;
    if (!plan_.log->append(RunRecordJson(outcome_.record), error)) {
        err_ << "vendrix-cli: " << error << "\n";
        outcome_.ok = false;
        outcome_.record.result = "not logged";
    }
}

std::string Cell(std::string text, size_t width)
{
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

std::string CommandsCell(const RunRecord& record)
{
    std::string text;
    for (const auto& [name, result] : record.commands) {
        if (!text.empty())
            text += ' ';
        text.append(name).append(":").append(result);
    }
    return text;
}

} // namespace

std::string BridgePrefix(size_t index, const std::string& port)
{
    return "[" + std::to_string(index) + " " + port + "] ";
}

std::vector<BridgeOutcome> RunGang(std::vector<GangBridge> bridges, const GangPlan& plan, std::ostream& out,
                                   std::ostream& err)
{
    SharedLineWriter outLines(out);
    SharedLineWriter errLines(err);
    std::vector<BridgeOutcome> outcomes(bridges.size());
    InterruptHold interrupts;
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < bridges.size(); ++i) {
            threads.emplace_back([&, i, bridge = std::move(bridges[i])]() mutable {
                BridgeRun run(std::move(bridge), plan, outLines, errLines);
                outcomes[i] = run.run();
            });
        }
    } // every thread joined here
    return outcomes;
}

std::string GangSummaryTable(const std::vector<BridgeOutcome>& outcomes)
{
    const std::vector<std::string> head = {"bridge",          "port",   "part", "silicon ID", "commands",
                                           "device checksum", "serial", "time", "result"};
    std::vector<std::vector<std::string>> rows = {head};
    for (const auto& o : outcomes) {
        const RunRecord& r = o.record;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
        rows.push_back({std::to_string(r.bridgeIndex), r.bridgePort, r.part.empty() ? "-" : r.part,
                        r.siliconId.empty() ? "-" : r.siliconId, CommandsCell(r),
                        r.deviceChecksum.empty() ? "-" : r.deviceChecksum, r.serial ? std::to_string(*r.serial) : "-",
                        seconds, o.ok ? "ok" : r.result});
    }
    std::vector<size_t> widths(head.size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::ostringstream table;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += (c == 0 ? "" : "  ") + Cell(row[c], c + 1 == row.size() ? 0 : widths[c]);
        table << line << "\n";
    }
    return table.str();
}

int GangExitStatus(const std::vector<BridgeOutcome>& outcomes)
{
    const bool allOk = std::all_of(outcomes.begin(), outcomes.end(), [](const BridgeOutcome& o) { return o.ok; });
    return allOk && !outcomes.empty() ? 0 : 1;
}

} // namespace vendrix::cli
