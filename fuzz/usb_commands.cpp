// SPDX-License-Identifier: GPL-3.0-or-later
// Whole target commands through the USB back end over a bus whose faults come
// from the input: the emulated CH341A with a simulated part does the work,
// and each transfer in turn may time out (before or after the chip saw it),
// stall, overflow, lose the bridge, bring a reply of the wrong length whose
// bytes come from the input, or bring replies of the right length that are
// not its own (packets swapped, duplicated or shifted, a reply after its
// time-out, a reply to an OUT the chip never saw, one flipped sample).
//
// Checked: success only when the part holds what the command says (read
// data, verified data, written flash, erased flash, checksum, protection,
// part name); success after a failed transfer only with the line that says
// the release failed; a failure is told with its reason; a failed read keeps
// only the part's bytes; a failed program leaves erased flash after the
// blocks it wrote; "There are protected blocks." only on a part that has
// some; no flash write with undocumented values; the back end never sends a
// packet the chip would reject.
//
// Input: byte 0 the command, byte 1 the part and settings, then one byte per
// transfer (and one more for a wrong-length reply or a hostile one); all
// healthy once it ends. Built with VENDRIX_FUZZ_COMMAND, the harness runs
// that one command and its input starts at byte 1: a finding of it is a
// finding of this harness with the command's number put in front.

#include "common/status_log.h"
#include "fuzz/fuzz_support.h"
#include "image/image.h"
#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "target/programmer.h"
#include "testkit/command_run.h"
#include "testkit/hostile_replies.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace vendrix;

using testing::Command;

class FuzzedBus : public ForwardingTransport {
public:
    FuzzedBus(std::shared_ptr<HostileReplies> inner, const uint8_t* data, size_t size)
        : ForwardingTransport(inner), hostile_(std::move(inner)), data_(data), size_(size)
    {
    }

    // Some transfer failed or came back with a wrong length: one of the
    // command's work, or one that only releases the target.
    bool workFaulted = false;
    bool anyFaulted = false;
    // A reply that was not the transfer's own reached the host.
    bool hostileStruck = false;

    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override
    {
        const uint8_t byte = next();
        if (byte >= kFirstHostile) {
            // Replies of the right size that are not this transfer's: no
            // length check sees them, so they count as no work fault.
            hostile_->arm(kHostileReplies[(byte - kFirstHostile) % std::size(kHostileReplies)], 0, next());
            const UsbStatus status = inner().exchange(out, replies, timeoutMs);
            hostileStruck = hostileStruck || hostile_->struck();
            anyFaulted = anyFaulted || hostileStruck || status != UsbStatus::Ok;
            workFaulted = workFaulted || (status != UsbStatus::Ok && !IsRelease(out));
            return status;
        }
        const uint8_t fate = byte % 16;
        if (fate < 8)
            return inner().exchange(out, replies, timeoutMs);
        const UsbStatus status = strike(fate, out, replies, timeoutMs);
        const bool wrongLength = status == UsbStatus::Ok && fate >= 14;
        if (status != UsbStatus::Ok || wrongLength) {
            anyFaulted = true;
            workFaulted = workFaulted || !IsRelease(out);
        }
        return status;
    }

private:
    static constexpr uint8_t kFirstHostile = 0xD0;

    // The park's transfers: D0 the only output, high; and the stream mode.
    static bool IsRelease(std::span<const uint8_t> out)
    {
        static const std::vector<uint8_t> d0Only = {0xAB, 0x81, 0x41, 0x20};
        return (!out.empty() && out[0] == 0xAA) || std::equal(out.begin(), out.end(), d0Only.begin(), d0Only.end());
    }

    // Ok with fate 14 or 15: a reply came back with another length.
    UsbStatus strike(uint8_t fate, std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                     unsigned timeoutMs)
    {
        switch (fate) {
        case 8: return UsbStatus::Timeout; // never reached the chip
        case 9: return UsbStatus::Stall;
        case 10: return UsbStatus::NoDevice;
        default: break;
        }
        const UsbStatus status = inner().exchange(out, replies, timeoutMs);
        switch (fate) {
        case 11: return UsbStatus::Timeout; // carried out, replies lost
        case 12: return UsbStatus::Overflow;
        case 13: return UsbStatus::Failed;
        default: break;
        }
        if (status != UsbStatus::Ok || replies.empty())
            return status == UsbStatus::Ok ? UsbStatus::Failed : status;
        // A reply of another length, with bytes from the input.
        auto& reply = replies[next() % replies.size()];
        reply.resize((reply.size() + 1 + next() % 32) % 33); // never its own length
        for (auto& b : reply)
            b = next();
        return status;
    }

    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

    std::shared_ptr<HostileReplies> hostile_;
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Board {
    explicit Board(bool fourBanks, const uint8_t* data, size_t size)
        : part(fourBanks ? "CY8C29466" : "CY8C24423"), emulator(std::make_shared<sim::UsbCh341Emulator>()),
          bus(std::make_shared<FuzzedBus>(std::make_shared<HostileReplies>(emulator), data, size)),
          bridge(std::make_shared<UsbCh341>(bus)), ch341(bridge), programmer(ch341, status)
    {
        emulator->addBoard(sim::SimulatedPsoc1::forPart(part));
        testing::FillWithPattern(chip());
    }

    sim::SimulatedPsoc1& chip() { return *emulator->target(0); }

    std::string part;
    std::shared_ptr<sim::UsbCh341Emulator> emulator;
    std::shared_ptr<FuzzedBus> bus;
    std::shared_ptr<UsbCh341> bridge;
    Ch341Bridge ch341;
    StatusLog status;
    Programmer programmer;
};

} // namespace

namespace {

int RunOne(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto command = static_cast<Command>(data[0] % std::size(testing::kCommands));
    const uint8_t settings = data[1];
    Board b((settings & 1) != 0, data + 2, size - 2);
    b.programmer.settings.supply3V3 = (settings & 2) != 0;
    b.chip().setSupplyVoltage((settings & 2) != 0 ? sim::SupplyVoltage::V3_3 : sim::SupplyVoltage::V5);
    const auto before = b.chip().flash();
    auto image = std::make_unique<Image>();
    testing::SetUpImage(command, *image, before, 1 + (settings >> 2) * 97 % static_cast<int32_t>(before.size()));

    // As the window does when the bridge appears: open and release the
    // target (which sets the stream bit order), then the command.
    if (b.ch341.CH341OpenDevice() == kCh341NoDevice)
        return 0;
    b.programmer.park();
    const TargetResult result = testing::RunCommand(command, b.programmer, *image);

    const std::string problem = testing::OutcomeProblem(command, result, b.status, b.chip(), *image, before);
    if (!problem.empty())
        std::fprintf(stderr, "%s %s: %s\n", testing::CommandName(command), problem.c_str(),
                     b.status.statusText().c_str());
    FUZZ_CHECK(problem.empty());
    const bool transferFailed = testing::HasStatusLineStartingWith(b.status, "USB transfer failed: ");
    if (result == TargetResult::Done) {
        FUZZ_CHECK(!transferFailed);
        FUZZ_CHECK(!b.bus->workFaulted);
    } else {
        FUZZ_CHECK(b.bus->anyFaulted); // the part and the emulated bridge are sound
        // A foreign reply may end a command in a verdict of its own (the
        // part not found, a sum that differs); a failed transfer is named.
        if (!b.bus->hostileStruck) {
            FUZZ_CHECK(transferFailed);
            FUZZ_CHECK(result == TargetResult::Failed || result == TargetResult::NoDevice);
        }
    }
    FUZZ_CHECK(b.chip().undocumentedWrites().empty());
    FUZZ_CHECK(b.emulator->violations().empty());
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#ifdef VENDRIX_FUZZ_COMMAND
    std::vector<uint8_t> withCommand{static_cast<uint8_t>(VENDRIX_FUZZ_COMMAND)};
    withCommand.insert(withCommand.end(), data, data + size);
    return RunOne(withCommand.data(), withCommand.size());
#else
    return RunOne(data, size);
#endif
}
