// SPDX-License-Identifier: GPL-3.0-or-later
// The wiring doctor against simulated boards with wiring faults: each fault
// gives its own likely cause and a failed checklist, a healthy board passes
// every step; the bridge check names what is wrong with the USB side.

#include "fast_wire_fault.h"
#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/simulated_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "sim/board/wiring_fault.h"
#include "target/wiring_doctor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace vendrix {
namespace {

using sim::WiringFault;
using ::testing::HasSubstr;

struct Board {
    WiringFault fault = WiringFault::None;
    bool powerOn = false;
    bool supply3V3 = false;
    std::string part = "CY8C29466";
    WireKind wire = WireKind::Fast;
};

// The doctor on the call-level simulated bridge.
DoctorReport DoctorOnSimulatedBridge(const Board& board)
{
    auto bridge = sim::MakeSimulatedProgrammer(board.part,
                                               board.powerOn ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres);
    bridge->setWiringFault(board.fault);
    Ch341Bridge ch341(bridge);
    TargetSettings settings;
    settings.powerOnReset = board.powerOn;
    settings.supply3V3 = board.supply3V3;
    settings.wire = board.wire;
    return RunWiringDoctor(ch341, settings, nullptr, 0);
}

// The same through the real USB back end over the emulated chip.
DoctorReport DoctorOverUsb(const Board& board, const std::shared_ptr<sim::UsbCh341Emulator>& usb)
{
    const size_t n = usb->addBoard(sim::SimulatedPsoc1::forPart(board.part),
                                   board.powerOn ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres);
    usb->setWiringFault(n, board.fault);
    Ch341Bridge ch341(std::make_shared<UsbCh341>(usb, 0));
    TargetSettings settings;
    settings.powerOnReset = board.powerOn;
    settings.supply3V3 = board.supply3V3;
    settings.wire = board.wire;
    return RunWiringDoctor(ch341, settings, usb.get(), 0);
}

struct FaultCase {
    const char* name;
    Board board;
    Finding finding;
    const char* failedStep; // the first step that fails
};

// Each fault where its signature shows: the swapped leads and the SCLK
// lead in power-on mode (the part's power-up pulse says where SDATA went),
// the others in XRES mode.
const FaultCase kFaults[] = {
    {"SdataOpen", {WiringFault::SdataOpen}, Finding::SdataFloats, "pins"},
    {"SclkOpen", {WiringFault::SclkOpen, true}, Finding::NoAnswerAfterPowerUp, "Initialize-1"},
    {"Swapped", {WiringFault::SdataSclkSwapped, true}, Finding::SwappedLines, "power-up"},
    {"ResetOpen", {WiringFault::ResetOpen}, Finding::NoAnswerInitialize1, "Initialize-1"},
    {"Unpowered", {WiringFault::Unpowered}, Finding::Unpowered, "pins"},
    {"NoSeriesResistor", {WiringFault::NoSeriesResistor}, Finding::NoSeriesResistor, "Initialize-1"},
    {"UnknownSiliconId", {WiringFault::UnknownSiliconId}, Finding::UnknownSiliconId, "silicon ID"},
    {"Answers3V3Only", {WiringFault::Answers3V3Only}, Finding::WrongSupplySetting, "ID-SETUP"},
};

std::string FirstFailedStep(const DoctorReport& report)
{
    for (const auto& s : report.steps)
        if (s.state == DoctorStep::State::Failed)
            return s.name;
    return "";
}

class DoctorFaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DoctorFaultTable, NamesTheFaultAndFails)
{
    const FaultCase& c = GetParam();
    const DoctorReport report = DoctorOnSimulatedBridge(c.board);
    EXPECT_FALSE(report.passed());
    EXPECT_EQ(report.finding, c.finding) << report.cause;
    EXPECT_EQ(FirstFailedStep(report), c.failedStep);
    EXPECT_EQ(report.lines().back(), std::string("Likely cause: ") + FindingText(c.finding));
}

TEST_P(DoctorFaultTable, TheUsbBackEndSeesTheSameFault)
{
    const FaultCase& c = GetParam();
    const DoctorReport report = DoctorOverUsb(c.board, std::make_shared<sim::UsbCh341Emulator>());
    EXPECT_FALSE(report.passed());
    EXPECT_EQ(report.finding, c.finding) << report.cause;
}

// The doctor walks the wire the commands are set to: the safe wire finds
// what the fast one finds.
TEST_P(DoctorFaultTable, TheSafeWireSeesTheSameFault)
{
    FaultCase c = GetParam();
    c.board.wire = WireKind::Safe;
    // The safe wire lets go of D5 where the part drives: it works without
    // the resistor, and only the fast wire fails.
    if (c.board.fault == WiringFault::NoSeriesResistor) {
        c.finding = Finding::FastWireFails;
        c.failedStep = "fast wire";
    }
    const DoctorReport report = DoctorOverUsb(c.board, std::make_shared<sim::UsbCh341Emulator>());
    EXPECT_FALSE(report.passed());
    EXPECT_EQ(report.finding, c.finding) << report.cause;
    EXPECT_EQ(FirstFailedStep(report), c.failedStep);
}

INSTANTIATE_TEST_SUITE_P(Faults, DoctorFaultTable, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoctorFaultTable, EveryFaultHasItsOwnDiagnosisLine)
{
    std::set<std::string> causes;
    for (const FaultCase& c : kFaults)
        causes.insert(DoctorOnSimulatedBridge(c.board).lines().back());
    EXPECT_EQ(causes.size(), std::size(kFaults));
    EXPECT_EQ(std::size(kFaults), sim::AllWiringFaults().size()) << "a wiring fault without a row";
}

// In the other reset mode a fault may look like another, but the doctor
// never passes it and never calls it healthy.
TEST(DoctorFaultTable, EveryFaultFailsInBothResetModes)
{
    for (const auto fault : sim::AllWiringFaults()) {
        for (const bool powerOn : {false, true}) {
            const DoctorReport report = DoctorOnSimulatedBridge({fault, powerOn});
            EXPECT_FALSE(report.passed()) << sim::WiringFaultName(fault) << (powerOn ? " power-on" : " XRES");
            EXPECT_NE(report.finding, Finding::Healthy) << sim::WiringFaultName(fault);
        }
    }
}

struct HealthyCase {
    const char* name;
    Board board;
};

class DoctorHealthy : public ::testing::TestWithParam<HealthyCase> {};

TEST_P(DoctorHealthy, PassesEveryStep)
{
    const DoctorReport report = DoctorOnSimulatedBridge(GetParam().board);
    for (const auto& s : report.steps)
        EXPECT_EQ(s.state, DoctorStep::State::Passed) << s.name << ": " << s.detail;
    EXPECT_TRUE(report.passed());
    EXPECT_EQ(report.finding, Finding::Healthy);
    EXPECT_EQ(report.lines().back(), FindingText(Finding::Healthy));
}

INSTANTIATE_TEST_SUITE_P(Boards, DoctorHealthy,
                         ::testing::Values(HealthyCase{"FourBanksXres", {WiringFault::None, false, false, "CY8C29466"}},
                                           HealthyCase{"OneBankPowerOn", {WiringFault::None, true, false, "CY8C27443"}},
                                           HealthyCase{"At3V3", {WiringFault::None, false, true, "CY8C21434"}},
                                           HealthyCase{"SafeWirePowerOn",
                                                       {WiringFault::None, true, false, "CY8C24423", WireKind::Safe}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoctorSteps, HealthyChecklistNamesThePartTheCalibrationAndTheChecksum)
{
    const DoctorReport report = DoctorOnSimulatedBridge({});
    std::vector<std::string> names;
    for (const auto& s : report.steps)
        names.push_back(s.name);
    EXPECT_THAT(names, ::testing::ElementsAre("bridge", "pins", "reset", "Initialize-1", "Initialize-2", "ID-SETUP",
                                              "silicon ID", "block 0", "fast wire", "safe wire"));
    const auto lines = report.lines();
    EXPECT_THAT(lines[3], HasSubstr("let it go again after its calibration"));
    EXPECT_THAT(lines[6], HasSubstr("00 2A: CY8C29466 (read twice)"));
    EXPECT_THAT(lines[7], HasSubstr("Device Checksum= 0x"));
}

// Entry and a read of block 0 on each wire, a line each, on a board whose
// fast wire alone is faulty: the doctor names the wire that fails, whichever
// wire the commands are set to.
struct WireCase {
    const char* name;
    testing::FastWireFault fault;
    WireKind chosen;
    const char* fastLine;
    const char* safeLine;
    Finding finding;
};

const WireCase kWireCases[] = {
    {"Healthy", testing::FastWireFault::None, WireKind::Fast, "  ok      fast wire: entry and a read of block 0 work",
     "  ok      safe wire: entry and a read of block 0 work", Finding::Healthy},
    // Silent on the SPI stream yet answering the bit-banged ID read with D5
    // high: on the fast wire that is the sign of a missing resistor.
    {"FastWireFindsNoPart", testing::FastWireFault::PartSilent, WireKind::Fast,
     "  FAILED  fast wire: entry found no part", "  ok      safe wire: entry and a read of block 0 work",
     Finding::NoSeriesResistor},
    {"FastWireFailsTheRead", testing::FastWireFault::BlockReadCode, WireKind::Fast,
     "  FAILED  fast wire: entry found the part, the read of block 0 failed",
     "  ok      safe wire: entry and a read of block 0 work", Finding::FastWireFails},
    {"SafeWireChosenOnTheSameBoard", testing::FastWireFault::PartSilent, WireKind::Safe,
     "  FAILED  fast wire: entry found no part", "  ok      safe wire: entry and a read of block 0 work",
     Finding::FastWireFails},
};

class DoctorWires : public ::testing::TestWithParam<WireCase> {};

TEST_P(DoctorWires, SaysWhichWireReachesThePart)
{
    const WireCase& c = GetParam();
    auto bridge = sim::MakeSimulatedProgrammer("CY8C27443", sim::D0Wiring::Xres);
    Ch341Bridge ch341(std::make_shared<testing::FastWireFaultBackend>(bridge, c.fault));
    TargetSettings settings;
    settings.wire = c.chosen;
    const DoctorReport report = RunWiringDoctor(ch341, settings, nullptr, 0);
    const auto lines = report.lines();
    EXPECT_THAT(lines, ::testing::Contains(c.fastLine));
    EXPECT_THAT(lines, ::testing::Contains(c.safeLine));
    EXPECT_EQ(report.finding, c.finding) << report.cause;
    EXPECT_EQ(report.passed(), c.finding == Finding::Healthy);
}

INSTANTIATE_TEST_SUITE_P(Boards, DoctorWires, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoctorSteps, UnknownIdIsNamedInHexNotTakenForANearPart)
{
    const DoctorReport report = DoctorOnSimulatedBridge({WiringFault::UnknownSiliconId});
    const auto id = std::find_if(report.steps.begin(), report.steps.end(),
                                 [](const DoctorStep& s) { return s.name == "silicon ID"; });
    ASSERT_NE(id, report.steps.end());
    EXPECT_THAT(id->detail, HasSubstr("00 2E"));
    EXPECT_THAT(id->detail, ::testing::Not(HasSubstr("CY8C")));
}

TEST(DoctorSteps, AtTheRightSupplyThe3V3PartPasses)
{
    EXPECT_TRUE(DoctorOnSimulatedBridge({WiringFault::Answers3V3Only, false, true}).passed());
}

// No pin read can tell 5 V logic from 3.3 V: at +3.3 V the doctor says what to
// measure and how to mend it, passed or not; at +5 V it says nothing of it.
TEST(DoctorSteps, At3V3ItWarnsOfBoardsThatDrive5VLogic)
{
    const auto at3V3 = DoctorOnSimulatedBridge({WiringFault::None, false, true}).lines();
    EXPECT_THAT(at3V3.front(), HasSubstr("many CH341A boards drive D0, D3 and D5 with 5 V logic"));
    EXPECT_THAT(at3V3.front(), HasSubstr("run the CH341A itself from 3.3 V"));
    const auto failedAt3V3 = DoctorOnSimulatedBridge({WiringFault::SdataOpen, false, true}).lines();
    EXPECT_THAT(failedAt3V3.front(), HasSubstr("5 V logic"));
    for (const auto& line : DoctorOnSimulatedBridge({}).lines())
        EXPECT_THAT(line, ::testing::Not(HasSubstr("5 V logic")));
}

// The USB side: what the bridge check names.
struct UsbCase {
    const char* name;
    void (*setUp)(sim::UsbCh341Emulator&);
    bool ok;
    const char* says;
};

const UsbCase kUsbCases[] = {
    {"NoBridge", [](sim::UsbCh341Emulator&) {}, false, "no CH341A bridge found (1A86:5512): plug the board in"},
    {"SerialMode7523", [](sim::UsbCh341Emulator& u) { u.addSerialModeChip(0x7523); }, false,
     "a CH341 in serial mode (1A86:7523"},
    {"SerialMode5523", [](sim::UsbCh341Emulator& u) { u.addSerialModeChip(0x5523); }, false,
     "a CH341 in serial mode (1A86:5523"},
    {"PermissionDenied",
     [](sim::UsbCh341Emulator& u) {
         u.setAccess(u.addBoard(sim::SimulatedPsoc1::forPart("CY8C27443")), sim::UsbAccess::PermissionDenied);
     },
     false, kUsbPermissionDenied},
    {"HeldByAnotherProgram",
     [](sim::UsbCh341Emulator& u) {
         u.setAccess(u.addBoard(sim::SimulatedPsoc1::forPart("CY8C27443")), sim::UsbAccess::Busy);
     },
     false, kUsbBusy},
    {"KernelDriverBound",
     [](sim::UsbCh341Emulator& u) { u.setKernelDriver(u.addBoard(sim::SimulatedPsoc1::forPart("CY8C27443")), true); },
     true, "the kernel driver spi-ch341 was bound to it"},
    {"Healthy", [](sim::UsbCh341Emulator& u) { u.addBoard(sim::SimulatedPsoc1::forPart("CY8C27443")); }, true,
     "CH341A at bus 001 address 002 opened"},
};

class DoctorBridgeCheck : public ::testing::TestWithParam<UsbCase> {};

TEST_P(DoctorBridgeCheck, NamesWhatIsWrongWithTheBridge)
{
    const UsbCase& c = GetParam();
    auto usb = std::make_shared<sim::UsbCh341Emulator>();
    c.setUp(*usb);
    Ch341Bridge ch341(std::make_shared<UsbCh341>(usb, 0));
    const DoctorReport report = RunWiringDoctor(ch341, TargetSettings{}, usb.get(), 0);
    ASSERT_FALSE(report.steps.empty());
    EXPECT_EQ(report.steps[0].name, "bridge");
    EXPECT_EQ(report.steps[0].state, c.ok ? DoctorStep::State::Passed : DoctorStep::State::Failed);
    EXPECT_THAT(report.steps[0].detail, HasSubstr(c.says));
    EXPECT_EQ(report.passed(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(report.steps.size(), 1u) << "nothing past a bridge that cannot be used";
        EXPECT_THAT(report.lines().back(), HasSubstr(c.says));
    }
}

INSTANTIATE_TEST_SUITE_P(Usb, DoctorBridgeCheck, ::testing::ValuesIn(kUsbCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoctorBridgeCheck, ABridgePastTheEndOfTheBusIsNamedWithTheCount)
{
    auto usb = std::make_shared<sim::UsbCh341Emulator>();
    usb->addBoard(sim::SimulatedPsoc1::forPart("CY8C27443"));
    Ch341Bridge ch341(std::make_shared<UsbCh341>(usb, 1));
    const DoctorReport report = RunWiringDoctor(ch341, TargetSettings{}, usb.get(), 1);
    EXPECT_FALSE(report.passed());
    EXPECT_THAT(report.steps[0].detail, HasSubstr("no CH341A bridge at index 1 (1 attached"));
}

} // namespace
} // namespace vendrix
