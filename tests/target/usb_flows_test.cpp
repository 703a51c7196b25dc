// SPDX-License-Identifier: GPL-3.0-or-later
// Whole target commands through the USB back end and the USB-level emulator
// give exactly what they give on the call-level simulated bridge, on either
// wire.

#include "target_fixture.h"
#include "target/vectors.h"
#include "usb_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vendrix {
namespace {

using sim::D0Wiring;

struct FlowCase {
    const char* part;
    D0Wiring wiring;
};

std::unique_ptr<Image> Pattern(int32_t size)
{
    auto image = std::make_unique<Image>();
    for (int32_t i = 0; i < size; ++i)
        image->CodeBuffer[i] = static_cast<uint8_t>(i * 37 + i / 64 + 1);
    image->CodeCount = size;
    const int blocks = size / 64;
    image->SecurityCount = blocks / 4;
    for (int i = 0; i < image->SecurityCount; ++i)
        image->SecurityBuffer[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xAA : 0x00); // some blocks read-protected
    return image;
}

// What every command left in the boxes, its result, and the part's memory.
struct Transcript {
    std::vector<std::string> lines;
    std::vector<uint8_t> flash;
    std::vector<int> protection;
};

void Note(Transcript& t, const char* command, TargetResult r, const StatusLog& status)
{
    static const std::regex elapsed(R"(\(\d+\.\d s\.\))");
    t.lines.push_back(std::string(command) + " -> " + std::to_string(static_cast<int>(r)) + " [" + status.deviceName() +
                      "] " + std::regex_replace(status.statusText(), elapsed, "(t s.)"));
}

Transcript RunEveryCommand(Programmer& p, StatusLog& status, sim::SimulatedPsoc1& part)
{
    Transcript t;
    Note(t, "identify", p.checkAgain(), status);
    const int32_t size = part.part().flashSizeKB * 1024;
    auto image = Pattern(size);
    Note(t, "program", p.program(*image), status);
    p.VerifyMode = 1;
    Note(t, "verify", p.readOrVerify(*image), status);
    auto readBack = std::make_unique<Image>();
    p.VerifyMode = 0;
    Note(t, "read", p.readOrVerify(*readBack), status);
    t.lines.push_back(
        std::equal(image->CodeBuffer.begin(), image->CodeBuffer.begin() + size, readBack->CodeBuffer.begin())
            ? "read back equal"
            : "read back differs");
    Note(t, "checksum", p.deviceChecksum(*image), status);
    Note(t, "secure", p.secure(*image), status);
    Note(t, "checksum protected", p.deviceChecksum(*image), status);
    p.VerifyMode = 1;
    Note(t, "verify protected", p.readOrVerify(*image), status);
    Note(t, "erase", p.erase(), status);
    Note(t, "identify again", p.checkAgain(), status);
    t.flash = part.flash();
    for (int b = 0; b < size / 64; ++b)
        t.protection.push_back(static_cast<int>(part.protection(b)));
    return t;
}

// Every command on the call-level simulated bridge and on the USB back end
// over the emulator, each target set up by `setUp` (and the emulator by
// `setUpUsb`): the same status lines, flash and protection.
template <typename SetUp, typename SetUpUsb>
void ExpectSameAsTheCallLevelBridge(const char* part, D0Wiring wiring, WireKind wire, SetUp setUp, SetUpUsb setUpUsb)
{
    Transcript direct;
    {
        testing::SimulatedTarget sim(part, wiring);
        sim.programmer.settings.wire = wire;
        setUp(sim);
        direct = RunEveryCommand(sim.programmer, sim.status, sim.part());
    }
    testing::UsbTarget usb(part, wiring);
    usb.programmer.settings.wire = wire;
    setUp(usb);
    setUpUsb(usb);
    usb.plugIn();
    const Transcript viaUsb = RunEveryCommand(usb.programmer, usb.status, usb.part());

    EXPECT_EQ(viaUsb.lines, direct.lines);
    EXPECT_TRUE(viaUsb.flash == direct.flash);
    EXPECT_EQ(viaUsb.protection, direct.protection);
    // The run did the work: identified, programmed and read back.
    ASSERT_THAT(direct.lines, ::testing::Contains("read back equal"));
    EXPECT_THAT(direct.lines[0], ::testing::HasSubstr(part));
}

std::string WireSuffix(WireKind wire) { return "_" + std::string(WireName(wire)); }

const auto kWires = ::testing::Values(WireKind::Fast, WireKind::Safe);

class UsbFlows : public ::testing::TestWithParam<std::tuple<FlowCase, WireKind>> {};

TEST_P(UsbFlows, SameResultsAsTheCallLevelBridge)
{
    const auto& [c, wire] = GetParam();
    ExpectSameAsTheCallLevelBridge(
        c.part, c.wiring, wire, [](auto&) {}, [](testing::UsbTarget&) {});
}

INSTANTIATE_TEST_SUITE_P(Parts, UsbFlows,
                         ::testing::Combine(::testing::Values(FlowCase{"CY8C24423", D0Wiring::Xres},
                                                              FlowCase{"CY8C24423", D0Wiring::SupplySwitch},
                                                              FlowCase{"CY8C29466", D0Wiring::Xres},
                                                              FlowCase{"CY8C29466", D0Wiring::SupplySwitch}),
                                            kWires),
                         [](const auto& info) {
                             const FlowCase& c = std::get<0>(info.param);
                             return std::string(c.part) + (c.wiring == D0Wiring::Xres ? "_Xres" : "_PowerOn") +
                                    WireSuffix(std::get<1>(info.param));
                         });

// The same flows over a bus that pauses before every transfer and between
// any two packets, for a random time or a pinned one, at every busy time of
// the part: a clock run the part judges in time that the back end let the bus
// split shows here (no part found, protected blocks, a failed write).
struct BusCase {
    const char* name;
    const char* part;
    D0Wiring wiring;
    bool supply3V3;
    sim::BusyEnd busy;
    double shortestPauseUs;
    double longestPauseUs;
    uint32_t seed;
};

class UsbFlowsOnAPausingBus : public ::testing::TestWithParam<std::tuple<BusCase, WireKind>> {};

TEST_P(UsbFlowsOnAPausingBus, SameResultsAsTheCallLevelBridge)
{
    const auto& [c, wire] = GetParam();
    const auto setUp = [&c](auto& target) {
        target.useSupply3V3(c.supply3V3);
        target.part().setBusyEnd(c.busy);
    };
    ExpectSameAsTheCallLevelBridge(c.part, c.wiring, wire, setUp, [&c](testing::UsbTarget& usb) {
        usb.emulator->setBusPauses(c.shortestPauseUs, c.longestPauseUs, c.seed);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, UsbFlowsOnAPausingBus,
    ::testing::Combine(
        ::testing::Values(BusCase{"CY8C21123_Xres_5V_Shortest_Random", "CY8C21123", D0Wiring::Xres, false,
                                  sim::BusyEnd::Shortest, 0.0, 1000.0, 11},
                          BusCase{"CY8C22113_PowerOn_3V3_Longest_Random", "CY8C22113", D0Wiring::SupplySwitch, true,
                                  sim::BusyEnd::Longest, 0.0, 1000.0, 12},
                          BusCase{"CY8C21434_PowerOn_5V_Anywhere_Random", "CY8C21434", D0Wiring::SupplySwitch, false,
                                  sim::BusyEnd::Anywhere, 0.0, 1000.0, 13},
                          BusCase{"CY8C24423_Xres_3V3_Longest_Pinned1ms", "CY8C24423", D0Wiring::Xres, true,
                                  sim::BusyEnd::Longest, 1000.0, 1000.0, 1},
                          BusCase{"CY8C24423_PowerOn_5V_Shortest_Pinned1ms", "CY8C24423", D0Wiring::SupplySwitch, false,
                                  sim::BusyEnd::Shortest, 1000.0, 1000.0, 1},
                          BusCase{"CY8C27143_PowerOn_5V_Shortest_Pinned0", "CY8C27143", D0Wiring::SupplySwitch, false,
                                  sim::BusyEnd::Shortest, 0.0, 0.0, 1},
                          BusCase{"CY8C27443_Xres_5V_Longest_Random", "CY8C27443", D0Wiring::Xres, false,
                                  sim::BusyEnd::Longest, 0.0, 1000.0, 14},
                          BusCase{"CY8C24794_PowerOn_3V3_Longest_Pinned1ms", "CY8C24794", D0Wiring::SupplySwitch, true,
                                  sim::BusyEnd::Longest, 1000.0, 1000.0, 1},
                          BusCase{"CY8C29466_Xres_3V3_Anywhere_Random", "CY8C29466", D0Wiring::Xres, true,
                                  sim::BusyEnd::Anywhere, 0.0, 1000.0, 15},
                          BusCase{"CY8C29466_PowerOn_5V_Shortest_Pinned0", "CY8C29466", D0Wiring::SupplySwitch, false,
                                  sim::BusyEnd::Shortest, 0.0, 0.0, 1}),
        kWires),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + WireSuffix(std::get<1>(info.param)); });

// The emulated chip takes its time instruction by instruction, so the part
// sees the clock rate the back end really sends. A bit-banged window of 368
// clocks (the wiring doctor's kind) lasts some 2.2 ms with the pause after
// each clock, long enough for the longest calibration, and under 1 ms
// without it, whose third clock also comes before the part takes the line.
TEST(UsbClockRate, BitStreamWindowsLastAsLongAsTheirPausedClocks)
{
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused clock" : "clock without pause");
        testing::UsbTarget usb("CY8C29466");
        usb.part().setBusyEnd(sim::BusyEnd::Longest);
        if (!paused)
            usb.bridge->setClockPauseUs(0);
        usb.plugIn();
        IsspEngine& engine = usb.programmer.engine();
        engine.StartCommand();
        engine.DriveStreamPins(1);
        engine.TargetWasReset();
        engine.SendPolledVector(INITIALIZE_1, 397, 368);
        EXPECT_EQ(engine.PollWindowPassed(), paused);
    }
}

// Power-on entry: a pin read may reach the chip before the part has raised
// SDATA after its supply came on. That low is no "ready": the entry waits for
// the part, so a part that hears no clock (SCLK lead off) never looks as if it
// answered Initialize-1 with its start-up high, and a healthy one is found.
struct PowerUpCase {
    const char* name;
    sim::WiringFault fault;
    double pauseUs; // every bus pause, pinned
    TargetResult result;
    EntryStop stop; // where entry stopped
};

class PowerOnEntryOverUsb : public ::testing::TestWithParam<PowerUpCase> {};

TEST_P(PowerOnEntryOverUsb, AReadBeforeThePartRoseIsNoReadySignal)
{
    const PowerUpCase& c = GetParam();
    testing::UsbTarget usb("CY8C27443", D0Wiring::SupplySwitch);
    usb.emulator->setBusPauses(c.pauseUs, c.pauseUs);
    usb.emulator->setWiringFault(0, c.fault);
    usb.plugIn();
    EXPECT_EQ(usb.programmer.checkAgain(), c.result) << usb.status.statusText();
    EXPECT_EQ(usb.programmer.lastEntry.stop, c.stop);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerOnEntryOverUsb,
                         ::testing::Values(PowerUpCase{"SclkOpenNoPause", sim::WiringFault::SclkOpen, 0.0,
                                                       TargetResult::NoDevice, EntryStop::Initialize1},
                                           PowerUpCase{"SclkOpenLongPause", sim::WiringFault::SclkOpen, 1000.0,
                                                       TargetResult::NoDevice, EntryStop::Initialize1},
                                           PowerUpCase{"HealthyNoPause", sim::WiringFault::None, 0.0,
                                                       TargetResult::Done, EntryStop::None},
                                           PowerUpCase{"HealthyLongPause", sim::WiringFault::None, 1000.0,
                                                       TargetResult::Done, EntryStop::None}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
