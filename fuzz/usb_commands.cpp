// SPDX-License-Identifier: GPL-3.0-or-later
// Whole target commands through the USB back end over a bus whose faults come
// from the input: the emulated CH341A with a simulated part does the work,
// and each transfer in turn may time out (before or after the chip saw it),
// stall, overflow, lose the bridge, or bring a reply of the wrong length
// whose bytes come from the input. A reply of the right length is passed on
// as the chip sent it: no host can tell forged data of the right size.
//
// Checked: success only when the part holds what the command says (read
// data, verified data, written flash, erased flash, checksum, protection,
// part name); success after a failed transfer only with the line that says
// the release failed; a failure is told with its reason; a failed read keeps
// only the part's bytes; a failed program leaves erased flash after the
// blocks it wrote; no flash write with undocumented values; the back end
// never sends a packet the chip would reject.
//
// Input: byte 0 the command, byte 1 the part and settings, then one byte per
// transfer (and one more for a wrong-length reply); all healthy once it ends.

#include "testkit/flash_checks.h"
#include "common/status_log.h"
#include "fuzz/fuzz_support.h"
#include "image/hex_text.h"
#include "image/image.h"
#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "target/programmer.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace vendrix;

class FuzzedBus : public ForwardingTransport {
public:
    FuzzedBus(std::shared_ptr<UsbTransport> inner, const uint8_t* data, size_t size)
        : ForwardingTransport(std::move(inner)), data_(data), size_(size)
    {
    }

    // Some transfer failed or came back with a wrong length: one of the
    // command's work, or one that only releases the target.
    bool workFaulted = false;
    bool anyFaulted = false;

    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override
    {
        const uint8_t fate = next() % 16;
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

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

enum class Command { Identify, Read, Verify, Program, Erase, Checksum, Secure };
constexpr int kCommands = 7;

uint8_t FlashPattern(size_t i) { return static_cast<uint8_t>(i * 13 + 7 + i / 256); }

struct Board {
    explicit Board(bool fourBanks, const uint8_t* data, size_t size)
        : part(fourBanks ? "CY8C29466" : "CY8C24423"), emulator(std::make_shared<sim::UsbCh341Emulator>()),
          bus(std::make_shared<FuzzedBus>(emulator, data, size)), bridge(std::make_shared<UsbCh341>(bus)),
          ch341(bridge), programmer(ch341, status)
    {
        emulator->addBoard(sim::SimulatedPsoc1::forPart(part));
        auto& flash = chip().flash();
        for (size_t i = 0; i < flash.size(); ++i)
            flash[i] = FlashPattern(i);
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

// The image a command starts from, by the command; `size` bytes where it matters.
void SetUp(Command command, Image& image, const std::vector<uint8_t>& flash, int32_t size)
{
    switch (command) {
    case Command::Verify:
        std::copy(flash.begin(), flash.begin() + size, image.CodeBuffer.begin());
        image.CodeCount = size;
        break;
    case Command::Program:
        for (int32_t i = 0; i < size; ++i)
            image.CodeBuffer[i] = static_cast<uint8_t>(i * 5 + 1);
        image.CodeCount = size;
        break;
    case Command::Secure:
        image.SecurityCount = static_cast<int32_t>(flash.size() / 256);
        for (int32_t j = 0; j < image.SecurityCount; ++j)
            image.SecurityBuffer[j] = static_cast<uint8_t>(j * 0x35);
        break;
    default: break;
    }
}

TargetResult Run(Command command, Programmer& p, Image& image)
{
    TargetResult result = TargetResult::Done;
    switch (command) {
    case Command::Identify: return p.checkAgain();
    case Command::Read:
    case Command::Verify:
        p.VerifyMode = command == Command::Verify ? 1 : 0;
        result = p.readOrVerify(image);
        p.finishRun(Programmer::RunKind::ReadOrVerify);
        return result;
    case Command::Program:
        result = p.program(image);
        p.finishRun(Programmer::RunKind::Program);
        return result;
    case Command::Erase: return p.erase();
    case Command::Checksum: return p.deviceChecksum(image);
    case Command::Secure: return p.secure(image);
    }
    return result;
}

bool HasLineStartingWith(const StatusLog& status, const std::string& start)
{
    return std::any_of(status.statusLines().begin(), status.statusLines().end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

bool Erased(const std::vector<uint8_t>& flash, size_t from)
{
    return std::all_of(flash.begin() + static_cast<ptrdiff_t>(from), flash.end(), [](uint8_t b) { return b == 0; });
}

// What the part holds agrees with the success the command told.
void CheckSuccess(Command command, Board& b, const Image& image)
{
    const auto& flash = b.chip().flash();
    switch (command) {
    case Command::Identify: FUZZ_CHECK(b.status.deviceName().rfind(b.part, 0) == 0); break;
    case Command::Read:
        FUZZ_CHECK(static_cast<size_t>(image.CodeCount) == flash.size());
        FUZZ_CHECK(std::equal(flash.begin(), flash.end(), image.CodeBuffer.begin()));
        break;
    case Command::Verify:
        FUZZ_CHECK(std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, flash.begin()));
        break;
    case Command::Program:
        FUZZ_CHECK(std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, flash.begin()));
        FUZZ_CHECK(Erased(flash, (static_cast<size_t>(image.CodeCount) + 63) / 64 * 64));
        break;
    case Command::Erase: FUZZ_CHECK(Erased(flash, 0)); break;
    case Command::Checksum: {
        unsigned sum = 0;
        for (uint8_t byte : flash)
            sum += byte;
        FUZZ_CHECK(b.status.statusLines().at(0) == "Device Checksum= 0x" + HexText(sum & 0xFFFFu, 4));
        break;
    }
    case Command::Secure:
        for (size_t block = 0; block < flash.size() / 64; ++block) {
            const int mode = (image.SecurityBuffer[block / 4] >> (2 * (block % 4))) & 3;
            FUZZ_CHECK(static_cast<int>(b.chip().protection(static_cast<int>(block))) == mode);
        }
        break;
    }
}

// A command that failed kept nothing the part does not hold.
void CheckFailure(Command command, Board& b, const Image& image, const std::vector<uint8_t>& before)
{
    const auto& flash = b.chip().flash();
    if (command == Command::Read) {
        FUZZ_CHECK(image.CodeCount % 64 == 0);
        FUZZ_CHECK(std::equal(image.CodeBuffer.begin(), image.CodeBuffer.begin() + image.CodeCount, flash.begin()));
    }
    if (command == Command::Program && flash != before && !testing::EachBlockAsBeforeOrErased(flash, before)) {
        const auto count = static_cast<size_t>(image.CodeCount);
        size_t written = 0;
        while (written < count && flash[written] == image.CodeBuffer[written])
            ++written;
        // Erased from the block that failed, or past the image when every block went in.
        const size_t erasedFrom = written < count ? written - written % 64 : (count + 63) / 64 * 64;
        FUZZ_CHECK(Erased(flash, erasedFrom));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto command = static_cast<Command>(data[0] % kCommands);
    const uint8_t settings = data[1];
    Board b((settings & 1) != 0, data + 2, size - 2);
    b.programmer.settings.supply3V3 = (settings & 2) != 0;
    b.chip().setSupplyVoltage((settings & 2) != 0 ? sim::SupplyVoltage::V3_3 : sim::SupplyVoltage::V5);
    const auto before = b.chip().flash();
    auto image = std::make_unique<Image>();
    SetUp(command, *image, before, 1 + (settings >> 2) * 97 % static_cast<int32_t>(before.size()));

    // As the window does when the bridge appears: open and release the
    // target (which sets the stream bit order), then the command.
    if (b.ch341.CH341OpenDevice() == kCh341NoDevice)
        return 0;
    b.programmer.park();
    const TargetResult result = Run(command, b.programmer, *image);

    const bool transferFailed = HasLineStartingWith(b.status, "USB transfer failed: ");
    if (result == TargetResult::Done) {
        CheckSuccess(command, b, *image);
        FUZZ_CHECK(!transferFailed);
        FUZZ_CHECK(!b.bus->workFaulted);
    } else {
        FUZZ_CHECK(b.bus->anyFaulted); // the part and the emulated bridge are sound
        FUZZ_CHECK(transferFailed);
        FUZZ_CHECK(result == TargetResult::Failed || result == TargetResult::NoDevice);
        CheckFailure(command, b, *image, before);
    }
    FUZZ_CHECK(b.chip().undocumentedWrites().empty());
    FUZZ_CHECK(b.emulator->violations().empty());
    return 0;
}
