// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CH341A's command packets on its bulk endpoints: the command bytes and
// the builders that turn each bridge call into one bulk OUT transfer and the
// reply packets it will bring back. Every 32-byte chunk of a transfer is one
// command packet; only the last packet of a transfer may be shorter.

#include "link/ch341.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vendrix::ch341usb {

inline constexpr uint16_t kVendorId = 0x1A86;
inline constexpr uint16_t kProductId = 0x5512;
inline constexpr int kInterface = 0;
inline constexpr uint8_t kEndpointOut = 0x02;
inline constexpr uint8_t kEndpointIn = 0x82;
inline constexpr size_t kPacketSize = 32;

// First byte of a packet.
inline constexpr uint8_t kCmdGetStatus = 0xA0; // reply: 6 bytes, byte 0 = D7..D0
inline constexpr uint8_t kCmdSpiStream = 0xA8; // up to 31 data bytes, one reply byte each
inline constexpr uint8_t kCmdI2cStream = 0xAA; // sub-commands; sets the stream mode
inline constexpr uint8_t kCmdUioStream = 0xAB; // one sub-command per byte
inline constexpr size_t kStatusReplySize = 6;
inline constexpr size_t kSpiBytesPerPacket = kPacketSize - 1;

// I2C stream sub-commands.
inline constexpr uint8_t kI2cSetMode = 0x60; // | speed (bits 1-0) | dual data lines (bit 2)
inline constexpr uint8_t kI2cModeDualData = 0x04;
inline constexpr uint8_t kI2cSpeed100k = 0x01; // the mode every open-source tool sets
inline constexpr uint8_t kI2cEnd = 0x00;

// UIO stream sub-commands.
inline constexpr uint8_t kUioIn = 0x00;        // sample D7..D0: one reply byte
inline constexpr uint8_t kUioEnd = 0x20;       // the packet's commands end here
inline constexpr uint8_t kUioDirection = 0x40; // | D5..D0 directions (1 = output)
inline constexpr uint8_t kUioOut = 0x80;       // | D5..D0 levels
inline constexpr uint8_t kUioDelay = 0xC0;     // | microseconds
inline constexpr uint8_t kUioKindMask = 0xC0;
inline constexpr uint8_t kUioPinMask = 0x3F; // D6 and D7 are inputs only
inline constexpr unsigned kUioMaxDelayUs = 0x3F;
// Room for sub-commands in one UIO packet, between the 0xAB byte and the end byte.
inline constexpr size_t kUioRoom = kPacketSize - 2;

// Sub-commands of one bit-stream clock whose SDATA stays as it was: SCLK
// lowered, SCLK raised, SDATA sampled, and the pause that sets the clock
// rate. A clock that changes SDATA takes one step more (the change gets a
// step of its own while SCLK is low); the clocks of a run kept together in a
// packet too small for their pauses go without.
inline constexpr int kUioStepsPerClock = 4;
inline constexpr int kUioStepsPerUnpausedClock = 3;
// The XRES pulse a bit stream gives before the clock that releases D0,
// in the same packet as that clock: the part wants at least 10 us.
inline constexpr unsigned kXresPulseUs = 15;

// The chip shifts bytes of the SPI stream least significant bit first.
uint8_t ReverseBits(uint8_t b);

// One bulk OUT transfer and the sizes of the reply packets it produces, in order.
struct Transfer {
    std::vector<uint8_t> out;
    std::vector<size_t> replySizes;
};

// Collects UIO sub-commands into 0xAB packets closed by the end byte. A group
// (e.g. the sub-commands of one clock) never straddles two packets.
class UioTransferBuilder {
public:
    void add(std::initializer_list<uint8_t> group) { add(std::span<const uint8_t>(group.begin(), group.size())); }
    void add(std::span<const uint8_t> group);
    // Starts a new packet unless the open one still has room for `bytes`.
    void reserve(size_t bytes);
    Transfer finish();

private:
    void startPacket();
    void closePacket();

    Transfer transfer_;
    size_t packetStart_ = 0;
    size_t packetReplies_ = 0;
    bool packetOpen_ = false;
};

// Pins D5..D0 as the host last set them.
struct UioPins {
    uint8_t directions = 0; // 1 = output
    uint8_t levels = 0;
};

// Levels first, then directions: a pin becoming an output starts at its level.
Transfer EncodeSetPins(UioPins pins);
Transfer EncodeGetStatus();
Transfer EncodeStreamMode();
// One clock per entry: D5 and D0 from the entry's bits 5 and 0 are set while
// SCLK is low, then SCLK rises with them unchanged and D7 is sampled while it
// is high. SDATA changes only in a step of its own, after the step that
// lowered SCLK and before the one that raises it, so the part has the bit
// held across both edges; an entry with kStreamReleaseSdata releases D5 in
// such a step. A clock that releases D0 (XRES) is led by a pause of
// kXresPulseUs with D0 still high, in the same packet. Each clock ends with a
// pause of `pauseUs` microseconds (0: none), which sets the clock rate. The
// clocks of each `keep` run, and the fall of SCLK after its last clock (where
// the part takes that bit), travel in one packet (a packet boundary is a bus
// pause of any length); a run that does not fit with its pauses goes without
// them. `pins` is the state before the call and is updated to the state
// after it. Without `sample` no clock reads D7: the transfer asks for no reply.
Transfer EncodeBitStream(const uint8_t* entries, size_t count, UioPins& pins, unsigned pauseUs = 0,
                         std::span<const ClockRun> keep = {}, bool sample = true);
// Bytes as they go on the wire (already in the chip's bit order).
Transfer EncodeSpiStream(const uint8_t* bytes, size_t count);

} // namespace vendrix::ch341usb
