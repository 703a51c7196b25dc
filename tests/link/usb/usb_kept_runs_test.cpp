// SPDX-License-Identifier: GPL-3.0-or-later
// The runs of clocks the part judges in time, planted out of their packet:
// over a bus that pauses 1 ms between packets, the emulated part fails the
// command that lets one be split; the same command passes when every run is
// kept, or when the bus does not pause.

#include "link/usb/ch341_packets.h"
#include "issp/issp_engine.h"
#include "target/vectors.h"
#include "usb_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vendrix {
namespace {

// Whether a run of the stream `clocks` is to be dropped.
using RunFilter = std::function<bool(const ClockRun&, const uint8_t* clocks)>;

// The USB back end, but the runs the filter names are not passed on, so the
// encoder may end a packet inside them.
class DropsKeptRuns : public Ch341Backend {
public:
    DropsKeptRuns(std::shared_ptr<Ch341Backend> inner, RunFilter dropped)
        : inner_(std::move(inner)), dropped_(std::move(dropped))
    {
    }

    OpenResult open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool setD5D0(ULONG dirOut, ULONG dataOut) override { return inner_->setD5D0(dirOut, dataOut); }
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override
    {
        return inner_->setOutput(enable, dirOut, dataOut);
    }
    bool getInput(ULONG& status) override { return inner_->getInput(status); }
    bool setStream(ULONG mode) override { return inner_->setStream(mode); }
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override { return inner_->bitStreamSpi(length, buffer); }
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override
    {
        return inner_->streamSpi4(chipSelect, length, buffer);
    }
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override
    {
        std::vector<ClockRun> kept;
        for (const ClockRun& run : keep)
            if (!dropped_(run, buffer))
                kept.push_back(run);
        return inner_->bitStreamSpiKeeping(length, buffer, kept);
    }
    bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) override
    {
        std::vector<ClockRun> kept;
        for (const ClockRun& run : keep)
            if (!dropped_(run, buffer))
                kept.push_back(run);
        return inner_->bitStreamSpiUnsampled(length, buffer, kept);
    }
    // A dropped run of an SPI stream is planted across a packet boundary:
    // zero bytes ahead of the stream put one within 8 clocks of its start.
    bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) override
    {
        std::vector<uint8_t> clocks(8 * size_t{length});
        for (size_t i = 0; i < clocks.size(); ++i)
            clocks[i] = ((buffer[i / 8] >> (7 - i % 8)) & 1) ? kStreamOne : 0x00;
        std::vector<ClockRun> kept;
        const ClockRun* split = nullptr;
        for (const ClockRun& run : keep) {
            if (dropped_(run, clocks.data()))
                split = &run;
            else
                kept.push_back(run);
        }
        if (!split)
            return inner_->streamSpi4Keeping(length, buffer, kept, breaks);
        constexpr size_t kClocksPerPacket = 8 * ch341usb::kSpiBytesPerPacket;
        size_t lead = 0;
        while ((split->first + 8 * lead) % kClocksPerPacket < kClocksPerPacket - 8)
            ++lead;
        std::vector<uint8_t> led(lead, 0x00);
        led.insert(led.end(), buffer, buffer + length);
        const bool ok = inner_->streamSpi4(0, static_cast<ULONG>(led.size()), led.data());
        std::copy(led.begin() + static_cast<std::ptrdiff_t>(lead), led.end(), buffer);
        return ok;
    }
    double nowUs() override { return inner_->nowUs(); }
    BridgeError lastFailure() const override { return inner_->lastFailure(); }

private:
    std::shared_ptr<Ch341Backend> inner_;
    RunFilter dropped_;
};

bool NoRun(const ClockRun&, const uint8_t*) { return false; }
// The entry run is the one at the stream's first clock.
bool EntryRun(const ClockRun& run, const uint8_t*) { return run.first == 0; }
bool PollRun(const ClockRun& run, const uint8_t*) { return run.first != 0; }
// The run whose first clock is the last bit of a block read's call.
bool ReadBlockRun(const ClockRun& run, const uint8_t* clocks)
{
    const size_t bits = VERIFY_SETUP.size();
    if (run.first == 0 || run.first + 1 < bits)
        return false;
    const uint8_t* vector = clocks + run.first + 1 - bits;
    for (size_t i = 0; i < bits; ++i)
        if (((vector[i] & kStreamOne) != 0) != (VERIFY_SETUP[i] == '1'))
            return false;
    return true;
}

struct PlantedCase {
    const char* name;
    RunFilter dropped;
    double pauseUs; // every bus pause, pinned
    TargetResult identify;
    TargetResult read;
    const char* readText; // the status box after the read
};

class UsbKeptRunsPlanted : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(UsbKeptRunsPlanted, OnlyTheCommandThatSplitsARunFails)
{
    const PlantedCase& c = GetParam();
    testing::UsbTarget usb("CY8C27443");
    usb.emulator->setBusPauses(c.pauseUs, c.pauseUs);
    usb.ch341 = Ch341Bridge(std::make_shared<DropsKeptRuns>(usb.bridge, c.dropped));
    usb.plugIn();
    EXPECT_EQ(usb.programmer.checkAgain(), c.identify) << usb.status.statusText();
    auto image = std::make_unique<Image>();
    usb.programmer.VerifyMode = 0;
    EXPECT_EQ(usb.programmer.readOrVerify(*image), c.read);
    EXPECT_THAT(usb.status.statusText(), ::testing::MatchesRegex(c.readText));
}

constexpr const char* kRead = "[0-9]+ bytes read.*";
constexpr const char* kNoPart = "Check the target again\n.*";
constexpr const char* kProtected = R"(There are protected blocks\.\r?
Process terminated\.)";

// Entry: nine clocks within 125 us of XRES falling, but only 7 fit a packet
// with their pauses. A polled call: its last bit in one packet and the window
// clocks that show the part took the line in the next, by when a short call
// has let go again, so the host takes a good part for a silent one, or a
// block read for a refused one. On a bus that does not pause the same splits
// do no harm.
INSTANTIATE_TEST_SUITE_P(
    Runs, UsbKeptRunsPlanted,
    ::testing::Values(
        PlantedCase{"EveryRunKept", NoRun, 1000.0, TargetResult::Done, TargetResult::Done, kRead},
        PlantedCase{"EntrySplit", EntryRun, 1000.0, TargetResult::NoDevice, TargetResult::NoDevice, kNoPart},
        PlantedCase{"EntryVerdictSplit", PollRun, 1000.0, TargetResult::NoDevice, TargetResult::NoDevice, kNoPart},
        PlantedCase{"ReadVerdictSplit", ReadBlockRun, 1000.0, TargetResult::Done, TargetResult::Protected, kProtected},
        PlantedCase{"EntrySplitNoPause", EntryRun, 0.0, TargetResult::Done, TargetResult::Done, kRead},
        PlantedCase{"VerdictSplitNoPause", PollRun, 0.0, TargetResult::Done, TargetResult::Done, kRead}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
