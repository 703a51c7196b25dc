// SPDX-License-Identifier: GPL-3.0-or-later
// Whole target commands through the USB back end and the USB-level emulator
// give exactly what they give on the call-level simulated bridge.

#include "target_fixture.h"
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

class UsbFlows : public ::testing::TestWithParam<FlowCase> {};

TEST_P(UsbFlows, SameResultsAsTheCallLevelBridge)
{
    const auto& c = GetParam();
    Transcript direct;
    {
        testing::SimulatedTarget sim(c.part, c.wiring);
        direct = RunEveryCommand(sim.programmer, sim.status, sim.part());
    }
    testing::UsbTarget usb(c.part, c.wiring);
    usb.plugIn();
    const Transcript viaUsb = RunEveryCommand(usb.programmer, usb.status, usb.part());

    EXPECT_EQ(viaUsb.lines, direct.lines);
    EXPECT_TRUE(viaUsb.flash == direct.flash);
    EXPECT_EQ(viaUsb.protection, direct.protection);
    // The run did the work: identified, programmed and read back.
    ASSERT_THAT(direct.lines, ::testing::Contains("read back equal"));
    EXPECT_THAT(direct.lines[0], ::testing::HasSubstr(c.part));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, UsbFlows,
    ::testing::Values(FlowCase{"CY8C24423", D0Wiring::Xres}, FlowCase{"CY8C24423", D0Wiring::SupplySwitch},
                      FlowCase{"CY8C29466", D0Wiring::Xres}, FlowCase{"CY8C29466", D0Wiring::SupplySwitch}),
    [](const auto& info) {
        return std::string(info.param.part) + (info.param.wiring == D0Wiring::Xres ? "_Xres" : "_PowerOn");
    });

// The emulated chip takes its time instruction by instruction, so the part
// sees the clock rate the back end really sends. Without the pause after each
// clock, the poll windows end before a slow part takes the line: identification
// must fail, as it would on a board.
TEST(UsbClockRate, WindowsNeedThePausedClock)
{
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused clock" : "clock without pause");
        testing::UsbTarget usb("CY8C29466");
        usb.part().setBusyEnd(sim::BusyEnd::Longest);
        if (!paused)
            usb.bridge->setClockPauseUs(0);
        usb.plugIn();
        const TargetResult result = usb.programmer.checkAgain();
        EXPECT_EQ(result, paused ? TargetResult::Done : TargetResult::NoDevice) << usb.status.statusText();
    }
}

} // namespace
} // namespace vendrix
