// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ch341/usb_ch341_emulator.h"

#include "link/usb/ch341_packets.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace vendrix::sim {
namespace {

using namespace vendrix::ch341usb;

std::string Hex(uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

} // namespace

size_t UsbCh341Emulator::addBoard(std::shared_ptr<SimulatedPsoc1> target, D0Wiring wiring)
{
    std::lock_guard lock(mutex_);
    auto board = std::make_unique<Board>();
    if (target)
        board->pins.attach(std::move(target), wiring);
    boards_.push_back(std::move(board));
    return boards_.size() - 1;
}

void UsbCh341Emulator::bindDriver(Board& b)
{
    b.driverBound = true;
    b.driverDetached = false;
    setPins(b, kUioPinMask, kBoardD0);
}

// An unplugged chip lets go of its pins; its queued replies are lost.
void UsbCh341Emulator::unplug(Board& b)
{
    b.present = false;
    b.driverBound = false;
    b.driverDetached = false;
    b.replies.clear();
    b.haveSample = false;
    b.pins.releaseAll();
    b.pins.letTimePass();
}

void UsbCh341Emulator::setPresent(size_t board, bool present)
{
    std::lock_guard lock(mutex_);
    Board& b = *boards_.at(board);
    if (present == b.present)
        return;
    if (!present) {
        unplug(b);
        return;
    }
    b.present = true;
    ++b.appearance;
    if (b.driverBindsOnPlug)
        bindDriver(b);
}

void UsbCh341Emulator::setAccess(size_t board, UsbAccess access)
{
    std::lock_guard lock(mutex_);
    boards_.at(board)->access = access;
}

void UsbCh341Emulator::setWiringFault(size_t board, WiringFault fault)
{
    std::lock_guard lock(mutex_);
    boards_.at(board)->pins.setWiringFault(fault);
}

void UsbCh341Emulator::setKernelDriver(size_t board, bool bindsOnPlug)
{
    std::lock_guard lock(mutex_);
    Board& b = *boards_.at(board);
    b.driverBindsOnPlug = bindsOnPlug;
    if (bindsOnPlug && b.present && !b.driverBound && claimed_ != &b)
        bindDriver(b);
}

bool UsbCh341Emulator::kernelDriverBound(size_t board) const
{
    std::lock_guard lock(mutex_);
    return boards_.at(board)->driverBound;
}

void UsbCh341Emulator::injectFault(UsbFault fault, int afterTransfers, int times)
{
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, std::max(0, afterTransfers), std::max(1, times)});
}

void UsbCh341Emulator::clearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
    pauseAtPacket_ = -1;
}

void UsbCh341Emulator::injectBusPause(long packetsFromNow, double us)
{
    std::lock_guard lock(mutex_);
    pauseAtPacket_ = packetsSeen_ + packetsFromNow;
    injectedPauseUs_ = us;
}

long UsbCh341Emulator::packetsSeen() const
{
    std::lock_guard lock(mutex_);
    return packetsSeen_;
}

void UsbCh341Emulator::discardPendingReplies()
{
    std::lock_guard lock(mutex_);
    if (claimed_)
        claimed_->replies.clear();
}

void UsbCh341Emulator::setBusPauses(double shortestUs, double longestUs, uint32_t seed)
{
    std::lock_guard lock(mutex_);
    shortestPauseUs_ = std::max(0.0, shortestUs);
    longestPauseUs_ = std::max(shortestPauseUs_, longestUs);
    pauseRandom_.seed(seed);
}

void UsbCh341Emulator::setTiming(const BridgeTiming& timing)
{
    std::lock_guard lock(mutex_);
    for (auto& b : boards_)
        b->pins.setTiming(timing);
}

size_t UsbCh341Emulator::boardCount() const
{
    std::lock_guard lock(mutex_);
    return boards_.size();
}

double UsbCh341Emulator::nowUs()
{
    std::lock_guard lock(mutex_);
    return claimed_ ? claimed_->pins.nowUs() : 0.0;
}

double UsbCh341Emulator::busPauseUs()
{
    if (longestPauseUs_ <= shortestPauseUs_)
        return shortestPauseUs_;
    std::uniform_real_distribution<double> pause(shortestPauseUs_, longestPauseUs_);
    return pause(pauseRandom_);
}

BoardPins& UsbCh341Emulator::pins(size_t board)
{
    std::lock_guard lock(mutex_);
    return boards_.at(board)->pins;
}

std::shared_ptr<SimulatedPsoc1> UsbCh341Emulator::target(size_t board) const
{
    std::lock_guard lock(mutex_);
    return boards_.at(board)->pins.target();
}

bool UsbCh341Emulator::claimed(size_t board) const
{
    std::lock_guard lock(mutex_);
    return claimed_ == boards_.at(board).get();
}

std::vector<std::string> UsbCh341Emulator::violations() const
{
    std::lock_guard lock(mutex_);
    return violations_;
}

void UsbCh341Emulator::clearViolations()
{
    std::lock_guard lock(mutex_);
    violations_.clear();
}

UsbCh341Emulator::Board* UsbCh341Emulator::presentBoard(size_t n)
{
    for (auto& b : boards_) {
        if (b->present && n-- == 0)
            return b.get();
    }
    return nullptr;
}

std::vector<UsbBridgeInfo> UsbCh341Emulator::listBridges()
{
    std::lock_guard lock(mutex_);
    std::vector<UsbBridgeInfo> list;
    for (size_t i = 0; i < boards_.size(); ++i) {
        const Board& b = *boards_[i];
        if (!b.present)
            continue;
        UsbBridgeInfo info{1, static_cast<int>(i + 2), true, {}};
        if (b.access == UsbAccess::PermissionDenied)
            info = {1, info.address, false, kUsbPermissionDenied};
        else if (b.access == UsbAccess::Busy)
            info = {1, info.address, false, kUsbBusy};
        if (b.driverBound)
            info.kernelDriver = "spi-ch341";
        list.push_back(info);
    }
    return list;
}

void UsbCh341Emulator::addSerialModeChip(uint16_t productId)
{
    std::lock_guard lock(mutex_);
    serialModeChips_.push_back(productId);
}

std::vector<UsbBridgeInfo> UsbCh341Emulator::listSerialModeChips()
{
    std::lock_guard lock(mutex_);
    std::vector<UsbBridgeInfo> list;
    int address = static_cast<int>(boards_.size()) + 2;
    for (uint16_t productId : serialModeChips_) {
        UsbBridgeInfo info{1, address++, false, "a CH341 in serial mode"};
        info.productId = productId;
        info.kernelDriver = "ch341"; // the kernel's USB serial driver takes it
        list.push_back(info);
    }
    return list;
}

OpenResult UsbCh341Emulator::claim(size_t n)
{
    std::lock_guard lock(mutex_);
    Board* b = presentBoard(n);
    if (!b)
        return OpenResult::Failure(BridgeStatus::Absent, n == 0 ? std::string(kUsbNoBridge) : UsbNoBridgeAt(n));
    if (b->access == UsbAccess::PermissionDenied)
        return OpenResult::Failure(BridgeStatus::Refused, kUsbPermissionDenied);
    if (b->access == UsbAccess::Busy || claimed_)
        return OpenResult::Failure(BridgeStatus::Refused, kUsbBusy);
    if (b->driverBound) {
        // The kernel driver lets go of the pins as it is detached.
        b->driverBound = false;
        b->driverDetached = true;
        setPins(*b, 0, 0);
    }
    b->replies.clear();
    claimed_ = b;
    claimedAppearance_ = b->appearance;
    return OpenResult::Opened();
}

bool UsbCh341Emulator::stillAttached()
{
    std::lock_guard lock(mutex_);
    return claimed_ && claimed_->present && claimed_->appearance == claimedAppearance_;
}

void UsbCh341Emulator::release()
{
    std::lock_guard lock(mutex_);
    if (!claimed_)
        return;
    Board& b = *claimed_;
    claimed_ = nullptr;
    if (b.present && b.appearance == claimedAppearance_ && b.driverDetached)
        bindDriver(b);
}

UsbStatus UsbCh341Emulator::exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies, unsigned)
{
    std::lock_guard lock(mutex_);
    if (!claimed_ || !claimed_->present || claimed_->appearance != claimedAppearance_)
        return UsbStatus::NoDevice;
    Board& b = *claimed_;

    std::optional<UsbFault> fault;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool waitsForReplies = it->fault != UsbFault::Vanish && replies.empty();
        if (it->countdown > 0) {
            --it->countdown;
        } else if (!waitsForReplies) {
            fault = it->fault;
            if (--it->times == 0)
                faults_.erase(it);
            break;
        }
    }
    if (fault == UsbFault::Vanish) {
        unplug(b);
        return UsbStatus::NoDevice;
    }

    b.pins.beginTimedTransfer();
    if (!lastTransferWaited_)
        b.pins.waitUs(busPauseUs());
    lastTransferWaited_ = !replies.empty();
    const bool decoded = decode(b, out);
    if (lastTransferWaited_)
        b.pins.waitUs(b.pins.timing().roundTripUs);
    if (!decoded) {
        b.replies.clear();
        return UsbStatus::Failed;
    }
    if (fault == UsbFault::NoReply) {
        b.replies.clear();
        return UsbStatus::Timeout;
    }
    for (auto& reply : replies) {
        if (b.replies.empty())
            return UsbStatus::Timeout;
        reply = std::move(b.replies.front());
        b.replies.pop_front();
    }
    if (fault == UsbFault::ShortReply && !replies.empty() && !replies[0].empty())
        replies[0].pop_back();
    return UsbStatus::Ok;
}

bool UsbCh341Emulator::violation(size_t offset, const std::string& what)
{
    violations_.push_back("byte " + std::to_string(offset) + ": " + what);
    return false;
}

bool UsbCh341Emulator::decode(Board& b, std::span<const uint8_t> out)
{
    if (out.empty())
        return violation(0, "empty bulk OUT transfer");
    for (size_t at = 0; at < out.size(); at += kPacketSize) {
        const auto packet = out.subspan(at, std::min(kPacketSize, out.size() - at));
        if (at > 0)
            b.pins.waitUs(busPauseUs());
        if (packetsSeen_++ == pauseAtPacket_)
            b.pins.waitUs(injectedPauseUs_);
        b.pins.waitUs(b.pins.timing().packetCostUs);
        if (!decodePacket(b, packet, at))
            return false;
    }
    return true;
}

bool UsbCh341Emulator::decodePacket(Board& b, std::span<const uint8_t> packet, size_t offset)
{
    switch (packet[0]) {
    case kCmdGetStatus: {
        if (packet.size() > 1)
            return violation(offset, "get-status packet carries more bytes");
        b.haveSample = false;
        std::vector<uint8_t> reply(kStatusReplySize, 0x00);
        reply[0] = b.pins.readPins();
        b.replies.push_back(std::move(reply));
        return true;
    }
    case kCmdSpiStream:
        if (packet.size() < 2)
            return violation(offset, "SPI stream packet without data");
        decodeSpi(b, packet.subspan(1));
        return true;
    case kCmdI2cStream: return decodeStreamMode(packet, offset);
    case kCmdUioStream: return decodeUio(b, packet, offset);
    default:
        return violation(offset, "packet starts with " + Hex(packet[0]) +
                                     ", not a command the emulator knows (a command crossing a 32-byte boundary?)");
    }
}

bool UsbCh341Emulator::decodeStreamMode(std::span<const uint8_t> packet, size_t offset)
{
    for (size_t i = 1; i < packet.size(); ++i) {
        const uint8_t sub = packet[i];
        if (sub == kI2cEnd)
            return true;
        if ((sub & 0xF8) != kI2cSetMode)
            return violation(offset + i, "I2C sub-command " + Hex(sub) + " is not emulated");
        if (sub & kI2cModeDualData)
            return violation(offset + i, "stream mode with dual data lines would take over D4 and D6");
    }
    return violation(offset, "I2C stream packet without its end byte");
}

bool UsbCh341Emulator::decodeUio(Board& b, std::span<const uint8_t> packet, size_t offset)
{
    // The chip runs the sub-commands up to the end byte; without one, zero
    // padding would be read as pin samples. Refuse such a packet whole.
    const auto end = std::find(packet.begin() + 1, packet.end(), kUioEnd);
    if (end == packet.end())
        return violation(offset, "UIO packet without its end byte 0x20");
    for (auto it = packet.begin() + 1; it != end; ++it) {
        const uint8_t sub = *it;
        if ((sub & kUioKindMask) == 0x00 && sub != kUioIn)
            return violation(offset + static_cast<size_t>(it - packet.begin()),
                             "undefined UIO sub-command " + Hex(sub));
    }

    std::vector<uint8_t> samples;
    const double instructionUs = b.pins.timing().uioInstructionUs;
    for (auto it = packet.begin() + 1; it != end; ++it) {
        const uint8_t sub = *it;
        const uint8_t arg = sub & kUioPinMask;
        b.pins.waitUs(instructionUs);
        switch (sub & kUioKindMask) {
        case kUioDirection: setPins(b, arg, b.pins.levels()); break;
        case kUioOut: setPins(b, b.pins.outputs(), arg); break;
        case kUioDelay: b.pins.waitUs(arg); break;
        default: { // IN: right after a rising SCLK, the level that clock sampled
            const uint8_t driven = b.pins.outputs() & b.pins.levels() & kUioPinMask;
            samples.push_back(b.haveSample ? static_cast<uint8_t>(driven | (b.sample ? kBoardD7 : 0))
                                           : b.pins.readPins());
            break;
        }
        }
    }
    if (!samples.empty())
        b.replies.push_back(std::move(samples));
    return true;
}

// All of D0..D5 change in one step, as the chip's OUT sub-command sets them;
// a rising SCLK clocks the target once, and its sample is what an IN reads next.
void UsbCh341Emulator::setPins(Board& b, uint8_t outputs, uint8_t levels)
{
    b.haveSample = b.pins.setPins(outputs, levels);
    b.sample = b.pins.lastSample();
}

// Mode 0 on D3/D5/D7, each byte least significant bit first; D0..D2 untouched.
void UsbCh341Emulator::decodeSpi(Board& b, std::span<const uint8_t> data)
{
    b.haveSample = false;
    b.pins.makeOutputs(kBoardD3 | kBoardD5);
    b.pins.setLevel(kBoardD3, false);
    std::vector<uint8_t> reply;
    const double bitUs = b.pins.timing().spiByteUs / 8;
    for (uint8_t out : data) {
        uint8_t in = 0;
        for (int k = 0; k < 8; ++k) {
            b.pins.waitUs(bitUs);
            b.pins.setLevel(kBoardD5, (out >> k) & 1);
            if (b.pins.clockTarget())
                in = static_cast<uint8_t>(in | (1u << k));
        }
        reply.push_back(in);
    }
    b.replies.push_back(std::move(reply));
}

} // namespace vendrix::sim
