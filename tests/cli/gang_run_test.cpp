// SPDX-License-Identifier: GPL-3.0-or-later
// Several bridges at once, in one process: each part ends up with the image
// and its own serial number, a bridge that fails mid-run fails alone, and
// Ctrl-C stops every bridge between blocks with its target parked.

#include "cli/command_registry.h"
#include "cli/gang_run.h"
#include "designer_files.h"
#include "image_test_support.h"
#include "json_check.h"
#include "link/forwarding_backend.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/simulated_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <gtest/gtest.h>

#include <barrier>
#include <latch>
#include <tuple>
#include <map>
#include <regex>
#include <csignal>
#include <set>
#include <sstream>

namespace vendrix::cli {
namespace {

using testing::ScratchFolder;

constexpr int kFlashBytes = 8192; // CY8C21434
constexpr uint32_t kSerialAt = 0x1F00;

// One simulated board as the test keeps it: the part to look at afterwards,
// and the back end the run drives (perhaps with something in between).
struct Board {
    std::shared_ptr<sim::SimulatedPsoc1> part;
    std::shared_ptr<Ch341Backend> backend;
    std::shared_ptr<sim::SimulatedCh341> callLevel;  // when on the call-level simulator
    std::shared_ptr<sim::UsbCh341Emulator> emulator; // when on the USB-level emulator
};

Board CallLevelBoard()
{
    Board board;
    board.callLevel = sim::MakeSimulatedProgrammer("CY8C21434");
    board.part = board.callLevel->target();
    board.backend = board.callLevel;
    return board;
}

Board UsbBoard()
{
    Board board;
    board.emulator = std::make_shared<sim::UsbCh341Emulator>();
    board.part = sim::SimulatedPsoc1::forPart("CY8C21434");
    board.emulator->addBoard(board.part);
    board.backend = std::make_shared<UsbCh341>(board.emulator);
    return board;
}

// Whether the target is held in reset (D0 high): how every run leaves it.
bool Parked(Board& board)
{
    ULONG pins = 0;
    auto backend = board.callLevel ? std::static_pointer_cast<Ch341Backend>(board.callLevel) : board.backend;
    return backend->open().ok && backend->getInput(pins) && (pins & kPinD0) != 0;
}

class GangRun : public ::testing::Test {
protected:
    GangRun()
    {
        RegisterImageCommands(registry_);
        RegisterTargetCommands(registry_);
        code_ = testing::DesignerCode(kFlashBytes, 3000);
        const auto unprotected = testing::EntriesFor(testing::DesignerBlockCodes(8, 128));
        testing::WriteFile(hexPath_, testing::DesignerHex(code_, unprotected, "\n"));
    }

    std::vector<ParsedCommand> chain(std::vector<std::string> words)
    {
        std::vector<ParsedCommand> commands;
        std::string error;
        EXPECT_TRUE(ParseCommandChain(registry_, words, commands, error)) << error;
        return commands;
    }

    GangPlan programAndVerify()
    {
        GangPlan plan;
        plan.chain = chain({"load", hexPath_, "program", "verify"});
        return plan;
    }

    std::vector<BridgeOutcome> run(std::vector<Board>& boards, const GangPlan& plan)
    {
        std::vector<GangBridge> bridges;
        for (size_t i = 0; i < boards.size(); ++i) {
            GangBridge bridge;
            bridge.index = i;
            bridge.port = "sim-" + std::to_string(i);
            bridge.simulatedPart = "CY8C21434";
            bridge.bridge.backend = boards[i].backend;
            bridges.push_back(std::move(bridge));
        }
        auto outcomes = RunGang(std::move(bridges), plan, out_, err_);
        for (const Board& board : boards)
            EXPECT_EQ(board.part->wireViolations(), "") << "the host broke a rule of the wire";
        return outcomes;
    }

    // Serial numbers from `first` on, 4 bytes big-endian at kSerialAt, for this run only.
    void useSerials(GangPlan& plan, uint64_t first)
    {
        SerialSpec spec;
        spec.address = kSerialAt;
        spec.first = first;
        plan.serial = spec;
        serials_ = std::make_unique<SerialCounter>(spec, "");
        plan.serials = serials_.get();
    }

    // The image the part should hold: the file's code with the serial in it.
    std::vector<uint8_t> expectedFlash(std::optional<uint64_t> serial) const
    {
        auto flash = code_;
        for (int i = 0; serial && i < 4; ++i)
            flash[kSerialAt + i] = static_cast<uint8_t>(*serial >> (8 * (3 - i)));
        return flash;
    }

    // The lines the bridge printed, without their prefix.
    std::vector<std::string> linesOf(size_t index) const
    {
        const std::string prefix = BridgePrefix(index, "sim-" + std::to_string(index));
        std::vector<std::string> lines;
        std::istringstream text(out_.str());
        for (std::string line; std::getline(text, line);) {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

    ScratchFolder folder_;
    std::string hexPath_ = folder_.file("firmware.hex");
    std::vector<uint8_t> code_;
    CommandRegistry registry_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::unique_ptr<SerialCounter> serials_;
};

TEST_F(GangRun, FourBridgesEachHoldTheImageWithTheirOwnSerial)
{
    std::vector<Board> boards = {CallLevelBoard(), CallLevelBoard(), UsbBoard(), UsbBoard()};
    GangPlan plan = programAndVerify();
    useSerials(plan, 0x01020300);

    const auto outcomes = run(boards, plan);

    EXPECT_EQ(GangExitStatus(outcomes), 0) << out_.str() << err_.str();
    std::set<uint64_t> handedOut;
    for (size_t i = 0; i < boards.size(); ++i) {
        const RunRecord& r = outcomes[i].record;
        ASSERT_TRUE(outcomes[i].ok) << i << ": " << r.result;
        ASSERT_TRUE(r.serial);
        handedOut.insert(*r.serial);
        EXPECT_EQ(boards[i].part->flash(), expectedFlash(r.serial)) << "bridge " << i;
        EXPECT_EQ(r.part, "CY8C21434 (8K)");
        EXPECT_EQ(r.siliconId, "0x0038");
        const auto lines = linesOf(i);
        ASSERT_EQ(lines.size(), 7u) << out_.str();
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                  (std::vector<std::string>{"8192 bytes loaded.", "File contains Security Bits. ",
                                            "Serial number " + std::to_string(*r.serial), "CY8C21434 (8K)"}));
        EXPECT_EQ(lines[4].rfind("8192 bytes written    (", 0), 0u) << lines[4];
        EXPECT_EQ(lines[5], "CY8C21434 (8K)");
        EXPECT_EQ(lines[6].rfind("Data are equal    (", 0), 0u) << lines[6];
        EXPECT_TRUE(Parked(boards[i]));
    }
    EXPECT_EQ(handedOut, (std::set<uint64_t>{0x01020300, 0x01020301, 0x01020302, 0x01020303}));
    for (auto& board : boards) {
        if (board.emulator) {
            EXPECT_TRUE(board.emulator->violations().empty());
        }
    }
}

// A bridge that stops answering part way through the programming.
struct FailingCase {
    const char* name;
    bool usb;
};

class GangRunWithAFailingBridge : public GangRun, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(GangRunWithAFailingBridge, FailsAloneAndTheExitStatusSaysSo)
{
    const bool usb = GetParam().usb;
    std::vector<Board> boards;
    for (int i = 0; i < 3; ++i)
        boards.push_back(usb ? UsbBoard() : CallLevelBoard());
    // Bridge 1 is unplugged after identification, in the middle of its blocks.
    if (usb)
        boards[1].emulator->injectFault(sim::UsbFault::Vanish, 200);
    else
        boards[1].callLevel->vanishAfterCalls(300);
    std::string error;
    auto log = ProductionLog::open(folder_.file("production.log"), error);
    ASSERT_TRUE(log) << error;
    GangPlan plan = programAndVerify();
    plan.log = log.get();

    const auto outcomes = run(boards, plan);

    EXPECT_EQ(GangExitStatus(outcomes), 1);
    EXPECT_FALSE(outcomes[1].ok);
    EXPECT_EQ(outcomes[1].record.result, "failed");
    EXPECT_EQ(outcomes[1].record.commands.back(), std::make_pair(std::string("verify"), std::string("not run")));
    EXPECT_NE(boards[1].part->flash(), expectedFlash(std::nullopt));
    for (size_t i : {size_t{0}, size_t{2}}) {
        EXPECT_TRUE(outcomes[i].ok) << i << ": " << out_.str();
        EXPECT_EQ(boards[i].part->flash(), expectedFlash(std::nullopt)) << "bridge " << i;
        EXPECT_EQ(linesOf(i).back().rfind("Data are equal", 0), 0u) << linesOf(i).back();
        EXPECT_TRUE(Parked(boards[i]));
    }
    // No success text follows the failed transfer on the failing bridge.
    for (const auto& line : linesOf(1))
        EXPECT_EQ(line.find("bytes written    ("), std::string::npos) << line;
    // One log line for each bridge, failures included.
    std::istringstream lines(testing::ReadFile(folder_.file("production.log")));
    std::map<std::string, std::string> resultByBridge;
    const std::regex fields(R"re("bridge":\{"index":(\d+),.*"result":"([a-z ]+)")re");
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(testing::IsJsonValue(line)) << line;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, fields)) << line;
        resultByBridge[m[1]] = m[2];
    }
    EXPECT_EQ(resultByBridge, (std::map<std::string, std::string>{{"0", "ok"}, {"1", "failed"}, {"2", "ok"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, GangRunWithAFailingBridge,
                         ::testing::Values(FailingCase{"CallLevel", false}, FailingCase{"UsbEmulatorUnplugged", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds every bridge at its n-th call until all have come that far, and then
// lets Ctrl-C in: each bridge is then surely in the middle of its blocks.
class MeetThenInterrupt : public ForwardingBackend {
public:
    MeetThenInterrupt(std::shared_ptr<Ch341Backend> inner, std::barrier<void (*)() noexcept>& meeting, int atCall)
        : ForwardingBackend(std::move(inner)), meeting_(meeting), atCall_(atCall)
    {
    }

protected:
    void afterCall(BridgeCall, ULONG) override
    {
        if (++calls_ == atCall_)
            meeting_.arrive_and_wait();
    }

private:
    std::barrier<void (*)() noexcept>& meeting_;
    int atCall_;
    int calls_ = 0;
};

// The signal the meeting of the bridges raises.
int g_stopSignal = SIGINT;
void RaiseStopSignal() noexcept { std::raise(g_stopSignal); }

struct StopSignal {
    const char* name;
    int number;
};

void PrintTo(const StopSignal& s, std::ostream* os) { *os << s.name; }

class GangRunStopped : public GangRun, public ::testing::WithParamInterface<StopSignal> {};

// Ctrl-C, a closed terminal (SIGHUP) and a stopped service (SIGTERM) alike.
TEST_P(GangRunStopped, EveryBridgeStopsBetweenBlocksAndIsParked)
{
    g_stopSignal = GetParam().number;
    constexpr int kBridges = 3;
    std::barrier<void (*)() noexcept> meeting(kBridges, RaiseStopSignal);
    std::vector<Board> boards;
    for (int i = 0; i < kBridges; ++i) {
        boards.push_back(i == 2 ? UsbBoard() : CallLevelBoard());
        boards.back().backend = std::make_shared<MeetThenInterrupt>(boards.back().backend, meeting, 300);
    }
    const auto outcomes = run(boards, programAndVerify());

    EXPECT_EQ(GangExitStatus(outcomes), 1);
    for (size_t i = 0; i < boards.size(); ++i) {
        EXPECT_EQ(outcomes[i].record.result, "stopped") << i;
        EXPECT_EQ(outcomes[i].record.commands, (std::vector<std::pair<std::string, std::string>>{
                                                   {"load", "ok"}, {"program", "stopped"}, {"verify", "not run"}}));
        const auto lines = linesOf(i);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Process terminated.");
        // Whole blocks only: the bytes written are a multiple of 64, short of the image.
        const int written = std::stoi(lines.back());
        EXPECT_EQ(lines.back(), std::to_string(written) + " bytes written.");
        EXPECT_EQ(written % 64, 0);
        EXPECT_LT(written, kFlashBytes);
        EXPECT_TRUE(Parked(boards[i])) << i;
    }
    // The process still has its usual signals afterwards.
    EXPECT_EQ(std::signal(GetParam().number, SIG_DFL), SIG_DFL);
}

// A process started to ignore hang-ups (nohup) keeps ignoring them, during
// a run and after it.
TEST_F(GangRun, AHangUpIgnoredAtStartStaysIgnored)
{
    std::signal(SIGHUP, SIG_IGN);
    std::vector<Board> boards;
    boards.push_back(CallLevelBoard());
    const auto outcomes = run(boards, programAndVerify());
    EXPECT_EQ(outcomes[0].record.result, "ok");
    EXPECT_EQ(std::signal(SIGHUP, SIG_DFL), SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Cli, GangRunStopped,
                         ::testing::Values(StopSignal{"CtrlC", SIGINT}, StopSignal{"Terminate", SIGTERM},
                                           StopSignal{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bridge 0 is stopped in the middle of its blocks while the others are still
// opening their bridge: those must not erase their parts.
struct LateBridgeMeeting {
    std::latch othersWaiting{2};
    std::latch stopped{1};
};

class StopInTheMiddle : public ForwardingBackend {
public:
    StopInTheMiddle(std::shared_ptr<Ch341Backend> inner, LateBridgeMeeting& meeting, bool stopper)
        : ForwardingBackend(std::move(inner)), meeting_(meeting), stopper_(stopper)
    {
    }

protected:
    void afterCall(BridgeCall, ULONG) override
    {
        ++calls_;
        if (stopper_ && calls_ == 400) {
            meeting_.othersWaiting.wait();
            std::raise(SIGINT);
            meeting_.stopped.count_down();
        } else if (!stopper_ && calls_ == 1) {
            meeting_.othersWaiting.count_down();
            meeting_.stopped.wait();
        }
    }

private:
    LateBridgeMeeting& meeting_;
    bool stopper_;
    int calls_ = 0;
};

struct LateStopCase {
    const char* name;
    bool serials;
};

class GangRunLateBridges : public GangRun, public ::testing::WithParamInterface<LateStopCase> {};

TEST_P(GangRunLateBridges, StartNoChangeOnceAStopCame)
{
    LateBridgeMeeting meeting;
    std::vector<Board> boards = {CallLevelBoard(), CallLevelBoard(), UsbBoard()};
    const std::vector<uint8_t> untouched(kFlashBytes, 0x5A);
    for (size_t i = 0; i < boards.size(); ++i) {
        boards[i].part->flash() = untouched;
        boards[i].backend = std::make_shared<StopInTheMiddle>(boards[i].backend, meeting, i == 0);
    }
    GangPlan plan = programAndVerify();
    if (GetParam().serials)
        useSerials(plan, 500);

    const auto outcomes = run(boards, plan);

    EXPECT_EQ(outcomes[0].record.result, "stopped");
    EXPECT_NE(boards[0].part->flash(), untouched) << "bridge 0 was to be stopped while writing";
    for (size_t i = 1; i < boards.size(); ++i) {
        EXPECT_EQ(boards[i].part->flash(), untouched) << "bridge " << i << " changed its part";
        EXPECT_EQ(outcomes[i].record.result, "stopped") << i;
        EXPECT_FALSE(outcomes[i].record.serial) << "bridge " << i << " spent a number";
        const auto lines = linesOf(i);
        ASSERT_GE(lines.size(), 2u) << out_.str();
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"Process terminated.", "Nothing was erased or written."}));
        EXPECT_TRUE(Parked(boards[i])) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, GangRunLateBridges,
                         ::testing::Values(LateStopCase{"WithSerials", true}, LateStopCase{"WithoutSerials", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fates of serial numbers in the log, in the order written: bridge index
// (-1 for none), serial, fate.
std::vector<std::tuple<int, uint64_t, std::string>> SerialFates(const std::string& log)
{
    std::vector<std::tuple<int, uint64_t, std::string>> fates;
    const std::regex fields(
        R"re("record":"serial".*"bridge":(null|\{"index":(\d+)[^}]*\}).*"serial":(\d+),"fate":"([a-z]+)")re");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(testing::IsJsonValue(line)) << line;
        std::smatch m;
        if (std::regex_search(line, m, fields))
            fates.emplace_back(m[2].matched ? std::stoi(m[2]) : -1, std::stoull(m[3]), m[4]);
    }
    return fates;
}

TEST_F(GangRun, EveryProgramOfTheChainWritesTheBridgesOneSerial)
{
    std::vector<Board> boards = {CallLevelBoard()};
    std::string error;
    auto log = ProductionLog::open(folder_.file("production.log"), error);
    ASSERT_TRUE(log) << error;
    GangPlan plan;
    plan.chain = chain({"load", hexPath_, "program", "load", hexPath_, "program", "verify"});
    useSerials(plan, 1000);
    plan.log = log.get();

    const auto outcomes = run(boards, plan);

    ASSERT_TRUE(outcomes[0].ok) << out_.str() << err_.str();
    EXPECT_EQ(outcomes[0].record.serial, 1000u);
    EXPECT_EQ(boards[0].part->flash(), expectedFlash(1000));
    EXPECT_EQ(outcomes[0].record.serialFate, "verified");
    using Fate = std::tuple<int, uint64_t, std::string>;
    EXPECT_EQ(
        SerialFates(testing::ReadFile(folder_.file("production.log"))),
        (std::vector<Fate>{{0, 1000, "taken"}, {0, 1000, "written"}, {0, 1000, "written"}, {0, 1000, "verified"}}));
}

TEST_F(GangRun, AnEmptySocketSpendsNoNumber)
{
    std::vector<Board> boards = {CallLevelBoard(), CallLevelBoard()};
    boards[1].callLevel->detach();
    GangPlan plan = programAndVerify();
    useSerials(plan, 70);

    const auto outcomes = run(boards, plan);

    EXPECT_TRUE(outcomes[0].ok) << out_.str();
    EXPECT_EQ(outcomes[0].record.serial, 70u);
    EXPECT_FALSE(outcomes[1].record.serial);
    EXPECT_EQ(outcomes[1].record.result, "failed");
    EXPECT_EQ(linesOf(1).at(2), "  Device not found ");
    uint64_t next = 0;
    std::string error;
    ASSERT_TRUE(serials_->take(next, error)) << error;
    EXPECT_EQ(next, 71u);
}

} // namespace
} // namespace vendrix::cli
