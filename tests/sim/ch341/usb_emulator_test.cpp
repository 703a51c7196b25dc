// SPDX-License-Identifier: GPL-3.0-or-later
// The USB-level emulator decodes packets as the chip does and refuses, loudly,
// what the chip would reject or misread.

#include "link/usb/ch341_packets.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vendrix::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A bare board: no target, so SDATA reads back what D5 drives.
class UsbEmulatorBoard : public ::testing::Test {
protected:
    // Claims the board up front so that tests can send at once. The claim is checked with EXPECT
    // because gtest's ASSERT macros return from the function, which a constructor does not allow.
    UsbEmulatorBoard()
    {
        emu.addBoard(nullptr);
        EXPECT_TRUE(emu.claim(0).ok);
    }
    // The assign drops the replies of an earlier send and makes room for as many as the caller
    // announces; with 0, no reply is waited for.
    UsbStatus send(const Bytes& out, size_t replies = 0)
    {
        got.assign(replies, {});
        return emu.exchange(out, got, 100);
    }
    // Zeros up to 32 bytes make whatever is appended start on the next packet boundary. A longer
    // packet would be cut off.
    Bytes padded(Bytes packet) const
    {
        packet.resize(32, 0x00);
        return packet;
    }

    UsbCh341Emulator emu;
    std::vector<Bytes> got;
};

TEST_F(UsbEmulatorBoard, UioSetsPinsAndStatusReadsThem)
{
    // 0xA1 is 0x80 plus levels 0x21, 0x61 is 0x40 plus outputs 0x21: D5 and D0 become outputs and
    // go high. 0x20 ends the packet.
    ASSERT_EQ(send({0xAB, 0xA1, 0x61, 0x20}), UsbStatus::Ok);
    EXPECT_EQ(emu.pins(0).outputs(), 0x21);
    EXPECT_EQ(emu.pins(0).levels(), 0x21);
    ASSERT_EQ(send({0xA0}, 1), UsbStatus::Ok);
    EXPECT_THAT(got[0], ElementsAre(0xA1, 0, 0, 0, 0, 0)); // D5 loops back to D7
}

TEST_F(UsbEmulatorBoard, SeveralPacketsInOneTransferEachOnItsBoundary)
{
    // Each 0x00 before the end byte reads the pins, so the first packet answers with one byte and
    // the second with two; zeros after the end byte read nothing. The second packet lowers D5
    // between its reads, which turns 0xA1 into 0x01.
    Bytes out = padded({0xAB, 0x41, 0x81, 0x00, 0x20});
    const Bytes second{0xAB, 0x61, 0xA1, 0x00, 0x81, 0x00, 0x20};
    out.insert(out.end(), second.begin(), second.end());
    ASSERT_EQ(send(out, 2), UsbStatus::Ok);
    EXPECT_THAT(got[0], ElementsAre(0x01));
    EXPECT_THAT(got[1], ElementsAre(0xA1, 0x01));
}

// The chip shifts least significant bit first: after a byte, D5 holds its bit 7.
TEST_F(UsbEmulatorBoard, SpiStreamShiftsLeastSignificantBitFirst)
{
    // 0x80 tells the bit orders apart: sent from bit 0, its only 1 comes last and stays on D5;
    // sent from bit 7, it would leave D5 low.
    ASSERT_EQ(send({0xA8, 0x80}, 1), UsbStatus::Ok);
    EXPECT_EQ(emu.pins(0).levels() & 0x20, 0x20);
    ASSERT_EQ(send({0xA8, 0x01, 0x5A}, 1), UsbStatus::Ok);
    EXPECT_EQ(emu.pins(0).levels() & 0x20, 0x00);
    EXPECT_THAT(got[0], ElementsAre(0x01, 0x5A));
    // No UIO packet set a direction here: the stream itself makes D5 and D3 outputs.
    EXPECT_EQ(emu.pins(0).outputs() & 0x28, 0x28);
}

// The packet is valid but has no read sub-command, so the announced reply does not come.
TEST_F(UsbEmulatorBoard, MissingReplyTimesOut) { EXPECT_EQ(send({0xAB, 0x81, 0x41, 0x20}, 1), UsbStatus::Timeout); }

struct BadPacket {
    const char* name;
    Bytes out;
    const char* says;
};

class UsbEmulatorRefuses : public UsbEmulatorBoard, public ::testing::WithParamInterface<BadPacket> {};

TEST_P(UsbEmulatorRefuses, FailsTheTransferAndSaysWhy)
{
    // A refused packet must have no effect at all. The 0x41 in ZeroPaddingWithoutEndByte would
    // make D0 an output if sub-commands were carried out before the end byte was found missing.
    const uint8_t outputsBefore = emu.pins(0).outputs();
    EXPECT_EQ(send(GetParam().out), UsbStatus::Failed);
    ASSERT_THAT(emu.violations(), SizeIs(1));
    EXPECT_THAT(emu.violations()[0], HasSubstr(GetParam().says));
    EXPECT_EQ(emu.pins(0).outputs(), outputsBefore);
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In SecondPacketMisaligned, 3 bytes and 29 zeros fill the first 32, so the next packet begins
// with 0x81, a sub-command where a command must stand. The row names become test names, which
// gtest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Packets, UsbEmulatorRefuses,
    ::testing::Values(BadPacket{"UnknownCommand", {0x55, 0x00}, "not a command"},
                      BadPacket{"ZeroPaddingWithoutEndByte",
                                Bytes{0xAB, 0x81, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                "without its end byte"},
                      // 31 sub-commands do not fit: the end byte lands in the next chunk.
                      BadPacket{"CommandCrossingBoundary", Join(Bytes{0xAB}, Join(Bytes(31, 0x81), Bytes{0x20})),
                                "without its end byte"},
                      BadPacket{"PacketNotOnBoundary", Join(Bytes{0xA0}, Bytes{0xAB, 0x81, 0x20}),
                                "get-status packet carries more bytes"},
                      BadPacket{"SecondPacketMisaligned",
                                Join(Join(Bytes{0xAB, 0x81, 0x20}, Bytes(29, 0x00)), Bytes{0x81, 0x20}),
                                "not a command"},
                      BadPacket{"UndefinedUioSubCommand", {0xAB, 0x05, 0x20}, "undefined UIO sub-command"},
                      BadPacket{"EmptySpiPacket", {0xA8}, "without data"},
                      BadPacket{"DualDataLines", {0xAA, 0x65, 0x00}, "dual data lines"},
                      BadPacket{"StreamModeWithoutEnd", {0xAA, 0x61}, "without its end byte"},
                      BadPacket{"EmptyTransfer", {}, "empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbEmulatorBus, ListsBridgesInBusOrderWithWhyNot)
{
    UsbCh341Emulator emu;
    emu.addBoard(nullptr);
    emu.addBoard(nullptr);
    emu.addBoard(nullptr);
    emu.setAccess(1, UsbAccess::PermissionDenied);
    emu.setPresent(2, false);
    // The denied board stays in the list with its reason while the absent one is left out, so
    // three boards give two entries.
    const auto list = emu.listBridges();
    ASSERT_THAT(list, SizeIs(2));
    EXPECT_TRUE(list[0].canOpen);
    EXPECT_FALSE(list[1].canOpen);
    EXPECT_EQ(list[1].whyNot, kUsbPermissionDenied);
    EXPECT_LT(list[0].address, list[1].address);
    EXPECT_EQ(emu.claim(1).reason, kUsbPermissionDenied);
    EXPECT_EQ(emu.claim(2).reason, "no CH341A bridge at index 2");
}

TEST(UsbEmulatorBus, KernelDriverDrivesD0HighUntilDetachedAndIsPutBackAtRelease)
{
    UsbCh341Emulator emu;
    emu.addBoard(nullptr);
    emu.setKernelDriver(0, true);
    EXPECT_TRUE(emu.kernelDriverBound(0));
    EXPECT_EQ(emu.pins(0).outputs(), 0x3F);
    EXPECT_EQ(emu.pins(0).levels(), 0x01);
    ASSERT_TRUE(emu.claim(0).ok);
    EXPECT_FALSE(emu.kernelDriverBound(0));
    EXPECT_EQ(emu.pins(0).outputs(), 0x00);
    emu.release();
    EXPECT_TRUE(emu.kernelDriverBound(0));
    EXPECT_EQ(emu.pins(0).levels(), 0x01);
}

} // namespace
} // namespace vendrix::sim
