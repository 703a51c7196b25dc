// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/status_log.h"
#include "fake_bridge.h"
#include "issp/packed_tables.h"
#include "issp/packed_transfer.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

// Checks the packed SRAM block transfers against exact bytes. The two tables hold 64 entries of
// three bytes, one for each SRAM byte, and a whole block goes out as one 192-byte stream. The
// entries are first checked as 24-bit numbers, with the first sent byte on top. The fixture tests
// then run the block write and read through an engine on a fake bridge, which records what was
// sent and can rewrite the returned bytes.
uint32_t Entry(const PackedTable& t, int i)
{
    return (uint32_t{t[i * 3]} << 16) | (uint32_t{t[i * 3 + 1]} << 8) | t[i * 3 + 2];
}

TEST(PackedTables, EntriesAddressSramByteByIndex)
{
    EXPECT_EQ(Entry(READ_BYTES, 0), 0xB01FFCu);
    EXPECT_EQ(Entry(READ_BYTES, 1), 0xB03FFCu);
    EXPECT_EQ(Entry(READ_BYTES, 63), 0xB7FFFCu);
    EXPECT_EQ(Entry(WRITE_BYTES, 0), 0x90001Cu);
    EXPECT_EQ(Entry(WRITE_BYTES, 2), 0x90401Cu);
    EXPECT_EQ(Entry(WRITE_BYTES, 63), 0x97E01Cu);
    // Bit n, counted from the first sent, is bit 23 - n of the number, so a shift by 13 brings the
    // address down: write entry 2, 90401Ch, gives 82h.
    for (int i = 0; i < 64; ++i) {
        // Bits 3..10 of the 24-bit entry (bit 0 = first sent) hold address 80h + i.
        EXPECT_EQ((Entry(READ_BYTES, i) >> 13) & 0xFF, 0x80u + i);
        EXPECT_EQ((Entry(WRITE_BYTES, i) >> 13) & 0xFF, 0x80u + i);
        EXPECT_EQ(Entry(READ_BYTES, i) >> 21, 0b101u);
        EXPECT_EQ(Entry(WRITE_BYTES, i) >> 21, 0b100u);
    }
}

class PackedTransferTest : public testing::FakeBridgeTest {
protected:
    StatusLog status;
    // Members are built in declaration order: the box needs status, and the engine needs the box.
    ResetBox resetBox{ch341, status};
    IsspEngine engine{ch341, resetBox};
};

// The loads appended to the engine's stream, alone, as a program sends them
// with the block's number and write call.
void SendSramBlockWrite(IsspEngine& engine, const SramBlock& data)
{
    engine.StartStream();
    AppendSramBlockWrite(engine, data);
    engine.SendVectors();
}

TEST_F(PackedTransferTest, WriteOfZerosSendsTheTableAsItIs)
{
    SendSramBlockWrite(engine, SramBlock{});
    auto sent = bridge->callsNamed("streamSpi4");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->args, (std::vector<ULONG>{0, 192}));
    EXPECT_EQ(sent[0]->sent, std::vector<uint8_t>(WRITE_BYTES.begin(), WRITE_BYTES.end()));
    // Counted in bits, unlike the 192 bytes of the call: 64 * 3 * 8 = 1536.
    EXPECT_EQ(engine.StreamLength, 192 * 8);
}

TEST_F(PackedTransferTest, WritePutsEachDataByteIntoBits11To18OfItsEntry)
{
    SramBlock data{};
    // FFh sets the low five bits of byte 1 and the top three of byte 2, turning 90 00 1C into 90
    // 1F FC.
    data[0] = 0xFF;
    data[1] = 0xA5;
    for (int j = 2; j < 64; ++j)
        data[j] = static_cast<uint8_t>(j * 7);
    SendSramBlockWrite(engine, data);
    const auto& sent = bridge->callsNamed("streamSpi4")[0]->sent;
    EXPECT_EQ(sent[0], 0x90);
    EXPECT_EQ(sent[1], 0x1F);
    EXPECT_EQ(sent[2], 0xFC);
    EXPECT_EQ(sent[4], 0x34); // entry 1 with A5h: 90 34 BC (address 81h)
    EXPECT_EQ(sent[5], 0xBC);
    for (int j = 0; j < 64; ++j) {
        const uint32_t e = (uint32_t{sent[j * 3]} << 16) | (uint32_t{sent[j * 3 + 1]} << 8) | sent[j * 3 + 2];
        EXPECT_EQ((e >> 5) & 0xFF, data[j]) << "entry " << j;
    }
    EXPECT_EQ(WRITE_BYTES[1], 0x00); // the table itself is untouched
    EXPECT_EQ(WRITE_BYTES[2], 0x1C);
}

TEST_F(PackedTransferTest, ReadTakesBits13To20OfEachReturnedEntry)
{
    bridge->answerStream = [](std::vector<uint8_t>& bytes) {
        for (int j = 0; j < 64; ++j) {
            bytes[j * 3] = 0xAA; // never looked at
            // Entry 5 carries 10h as F8 87: only the noise bits around the value are set besides
            // it.
            const uint8_t value = static_cast<uint8_t>(j == 0 ? 0xFF : j == 1 ? 0x00 : j * 3 + 1);
            // Bits 13..20: low 3 bits of byte 1 and top 5 bits of byte 2; other bits set as noise.
            bytes[j * 3 + 1] = static_cast<uint8_t>(0xF8 | (value >> 5));
            bytes[j * 3 + 2] = static_cast<uint8_t>((value << 3) | 0x07);
        }
        bytes[1 * 3 + 1] = 0x00; // entry 1: xx 00 07 -> 00
        bytes[1 * 3 + 2] = 0x07;
    };
    const SramBlock data = ReadSramBlock(engine);
    EXPECT_EQ(bridge->callsNamed("streamSpi4")[0]->sent, std::vector<uint8_t>(READ_BYTES.begin(), READ_BYTES.end()));
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0x00);
    for (int j = 2; j < 64; ++j)
        EXPECT_EQ(data[j], static_cast<uint8_t>(j * 3 + 1)) << "byte " << j;
}

TEST_F(PackedTransferTest, ReadExampleFromReturnedBytes)
{
    bridge->answerStream = [](std::vector<uint8_t>& bytes) {
        bytes[1] = 0x05;
        bytes[2] = 0x2F;
    };
    // (05h & 7) << 5 is A0h and 2Fh >> 3 is 05h, together A5h.
    EXPECT_EQ(ReadSramBlock(engine)[0], 0xA5);
}

} // namespace
} // namespace vendrix
