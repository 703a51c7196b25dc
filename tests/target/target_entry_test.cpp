// SPDX-License-Identifier: GPL-3.0-or-later
// Identification against a scripted bridge: the answers of the entry vectors
// and the silicon ID are chosen per case.

#include "target/wiring_findings.h"
#include "common/status_log.h"
#include "fake_bridge.h"
#include "issp/fast_wire.h"
#include "target/programmer.h"
#include "target/vectors.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

// INITIALIZE_1's leading 0 and first vector: the clocks that release XRES.
constexpr size_t kInitialize1HeadBits = 23;

struct EntryScript {
    bool answerInit1 = true, answerInit2 = true, answerIdSetup = true;
    uint8_t id1 = 0x00, id2 = 0x0B;
    int unsteadyIdStreams = 0; // streams of ID reads whose first read has ID byte 2's last bit flipped
};

// The clocks of an SPI stream call, most significant bit of each byte first.
std::string StreamBits(const std::vector<uint8_t>& bytes)
{
    std::string bits;
    for (uint8_t b : bytes)
        for (int i = 7; i >= 0; --i)
            bits += ((b >> i) & 1) ? '1' : '0';
    return bits;
}

// Answers the entry the way a part does. INITIALIZE_1's first vector goes as
// a bit stream of its own, which is not sampled; everything after it as SPI
// streams: each polled vector's line taken at the answer clock of its window
// and let go a few clocks later (INITIALIZE_1's calibration is waited for
// with pin reads, which find it low), and the ID read after READ_ID_WORD.
void Script(testing::FakeBridge& bridge, const EntryScript& s)
{
    bridge.answerStream = [s, idStreams = 0](std::vector<uint8_t>& all) mutable {
        // The bridge gives back the line as sampled: what the host drove
        // through its resistor, but where the part drives it.
        const std::string bits = StreamBits(all);
        const auto high = [&all](size_t clock) { all[clock / 8] |= static_cast<uint8_t>(0x80u >> (clock % 8)); };
        const auto low = [&all](size_t clock) { all[clock / 8] &= static_cast<uint8_t>(~(0x80u >> (clock % 8))); };
        const auto answer = [&](std::string_view vector) {
            const size_t at = bits.find(vector);
            if (at == std::string::npos)
                return;
            for (int i = 0; i < 6; ++i)
                high(at + vector.size() + static_cast<size_t>(FastWire::kAnswerClock - 3 + i));
        };
        if (s.answerInit1)
            answer(std::string_view(INITIALIZE_1).substr(kInitialize1HeadBits));
        if (s.answerInit2)
            answer(std::string_view(INITIALIZE_2).substr(0, 286));
        if (s.answerIdSetup)
            answer(std::string_view(ID_SETUP).substr(0, 330));
        // Every ID read behind ID_SETUP (the trims before it read F8 and F9
        // too), or in a stream of ID reads alone.
        const size_t idSetup = bits.find(std::string_view(ID_SETUP).substr(0, 330));
        size_t from = idSetup == std::string::npos ? bits.find('1') : idSetup;
        if (from == std::string::npos ||
            (idSetup == std::string::npos && bits.compare(from, READ_ID_WORD.size(), READ_ID_WORD) != 0))
            return;
        const size_t firstId = bits.find(READ_ID_WORD, from);
        if (firstId == std::string::npos)
            return;
        bool flip = idStreams++ < s.unsteadyIdStreams;
        for (size_t id = firstId; id != std::string::npos; id = bits.find(READ_ID_WORD, id + READ_ID_WORD.size())) {
            const uint8_t id2 = flip ? s.id2 ^ 0x01 : s.id2;
            flip = false;
            const size_t second = READ_ID_WORD.size() / 2; // the second read vector
            for (size_t i = 11; i < 22; ++i) {
                low(id + i);
                low(id + second + i);
            }
            for (int i = 0; i < 8; ++i) {
                if ((s.id1 >> (7 - i)) & 1)
                    high(id + kFirstReadField + static_cast<size_t>(i));
                if ((id2 >> (7 - i)) & 1)
                    high(id + kSecondReadField + static_cast<size_t>(i));
            }
        }
    };
}

class TargetEntryTest : public testing::FakeBridgeTest {
protected:
    std::vector<size_t> streamLengths() const
    {
        std::vector<size_t> lengths;
        for (auto* c : bridge->callsNamed("bitStream"))
            lengths.push_back(c->sent.size());
        return lengths;
    }

    StatusLog status;
    Programmer programmer{ch341, status};
};

struct IdCase {
    uint8_t id1, id2;
    std::string name;
    int flashKB, banks, blocksPerBank;
    const std::string* checksum;
    const std::string* program;
    const std::string* secure;
};

class IdentificationTest : public TargetEntryTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdentificationTest, SiliconIdSelectsTheProfile)
{
    const IdCase c = GetParam();
    Script(*bridge, {true, true, true, c.id1, c.id2});
    programmer.checkAgain();
    const auto& p = programmer.profile;
    EXPECT_EQ(p.DeviceName, c.name);
    EXPECT_EQ(status.deviceName(), c.flashKB ? c.name : kDeviceNotFound);
    EXPECT_EQ(p.FlashSizeKB, c.flashKB);
    if (c.flashKB) {
        EXPECT_EQ(status.statusText(), "Ready");
        EXPECT_EQ(p.BankCount, c.banks);
        EXPECT_EQ(p.BlocksPerBank, c.blocksPerBank);
        EXPECT_EQ(p.ChecksumSetupVector, c.checksum);
        EXPECT_EQ(p.ProgramBlockVector, c.program);
        EXPECT_EQ(p.SecureVector, c.secure);
    } else {
        EXPECT_EQ(status.statusText(), std::string("Check the target again\n") + FindingText(Finding::NoSiliconId));
    }
    EXPECT_TRUE(programmer.resetBox().checked());
    EXPECT_EQ(bridge->calls.back().name, "setStream"); // parked at the end
}

INSTANTIATE_TEST_SUITE_P(
    Ids, IdentificationTest,
    ::testing::Values(
        IdCase{0x00, 0x0B, "CY8C27443 (16K)", 16, 1, 256, &CHECKSUM_SETUP_256, &PROGRAM_BLOCK_CLK15, &SECURE_CLK15},
        IdCase{0x00, 0x2A, "CY8C29466 (32K)", 32, 4, 128, &CHECKSUM_SETUP_128, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x1D, "CY8C24794 (16K)", 16, 2, 128, &CHECKSUM_SETUP_128, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x1B, "CY8C24094 (16K)", 16, 2, 128, &CHECKSUM_SETUP_128, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x1F, "CY8C24894 (16K)", 16, 2, 128, &CHECKSUM_SETUP_128, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x59, "CY8C24994 (16K)", 16, 2, 128, &CHECKSUM_SETUP_128, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x32, "CY8C24123A (4K)", 4, 1, 64, &CHECKSUM_SETUP_64, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x33, "CY8C24223A (4K)", 4, 1, 64, &CHECKSUM_SETUP_64, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x34, "CY8C24423A (4K)", 4, 1, 64, &CHECKSUM_SETUP_64, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x0F, "CY8C22113 (2K)", 2, 1, 32, &CHECKSUM_SETUP_32, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x14, "CY8C24423 (4K)", 4, 1, 64, &CHECKSUM_SETUP_64, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x49, "CY8C21634 (8K)", 8, 1, 128, &CHECKSUM_SETUP_128, &PROGRAM_BLOCK_CLK54, &SECURE_CLK54},
        IdCase{0x00, 0x2E, "<00101110> (16K)", 16, 1, 256, &CHECKSUM_SETUP_256, &PROGRAM_BLOCK_CLK15, &SECURE_CLK15},
        IdCase{0x00, 0x00, "  Device not found ", 0, 0, 0, nullptr, nullptr, nullptr},
        IdCase{0x01, 0x0B, "  Device not found ", 0, 0, 0, nullptr, nullptr, nullptr}));

// Each supply gets its own pair of trims: at +5 V the bandgap trim comes from
// FC, the +3.3 V one from F8.
TEST_F(TargetEntryTest, SupplyVoltageChoosesBothTrimStrings)
{
    for (bool v3 : {false, true}) {
        bridge->calls.clear();
        Script(*bridge, {});
        programmer.settings.supply3V3 = v3;
        programmer.identifyTarget();
        auto streams = bridge->callsNamed("streamSpi4");
        ASSERT_EQ(streams.size(), 4u); // the rest of INITIALIZE_1, INITIALIZE_2, trims and ID_SETUP, ID reads
        const std::string bits = StreamBits(streams[2]->sent);
        const size_t bandgap = bits.find(v3 ? INITIALIZE_3_COMMON : INITIALIZE_3_BANDGAP_5V);
        const size_t trim = bits.find(v3 ? INITIALIZE_3_3V3 : INITIALIZE_3_5V);
        ASSERT_NE(bandgap, std::string::npos);
        EXPECT_EQ(trim, bandgap + 418);
        EXPECT_EQ(bits.find(v3 ? INITIALIZE_3_BANDGAP_5V : INITIALIZE_3_COMMON), std::string::npos);
        EXPECT_EQ(bits.find(v3 ? INITIALIZE_3_5V : INITIALIZE_3_3V3), std::string::npos);
    }
}

// INITIALIZE_1's first vector follows the release of XRES in one bit
// stream; the rest of the entry goes as three SPI streams: the rest of
// INITIALIZE_1 and a window that shows the line taken, INITIALIZE_2 and its
// window, then the trims, ID_SETUP with its window and the ID read, each
// vector where the part expects it.
TEST_F(TargetEntryTest, EveryStreamByteKeepsD0LowAndXresIsHeldFirst)
{
    Script(*bridge, {});
    programmer.identifyTarget();
    auto setup = bridge->callsNamed("setD5D0");
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0]->args, (std::vector<ULONG>{0x29, 1}));
    auto head = bridge->callsNamed("bitStream");
    ASSERT_EQ(head.size(), 1u);
    std::string headBits;
    for (uint8_t b : head[0]->sent) {
        EXPECT_EQ(b & 0x01, 0);
        headBits += (b & 0x20) ? '1' : '0';
    }
    EXPECT_EQ(headBits, INITIALIZE_1.substr(0, kInitialize1HeadBits));
    auto spi = bridge->callsNamed("streamSpi4");
    ASSERT_EQ(spi.size(), 4u);
    const std::string tail = INITIALIZE_1.substr(kInitialize1HeadBits);
    const std::string init1 = StreamBits(spi[0]->sent);
    const size_t calibration = init1.find(tail);
    ASSERT_NE(calibration, std::string::npos);
    EXPECT_LT(calibration, 8u); // only zeros ahead of it, to fill a byte
    EXPECT_EQ(init1.size(), calibration + tail.size() + IsspEngine::kByteTakeLineWindow);
    // The calibration was waited for with pin reads: 48 zero clocks are owed.
    const std::string first = StreamBits(spi[1]->sent);
    EXPECT_EQ(first.find('1'), first.find(INITIALIZE_2.substr(0, 286)));
    EXPECT_GE(first.find('1'), 48u);
    EXPECT_EQ(first.size() - first.find('1'), 286u + 392u);
    const std::string second = StreamBits(spi[2]->sent);
    // INITIALIZE_2's line fell 6 clocks after its answer clock, 365 before
    // the window's end: nothing is owed, the trims come first.
    const size_t trims = second.find('1');
    EXPECT_LT(trims, 8u);
    const size_t id = second.find(ID_SETUP.substr(0, 330));
    ASSERT_NE(id, std::string::npos);
    EXPECT_GE(id, trims + 2 * 418);
    // ID_SETUP ends its stream with its window: nothing goes before its end is seen.
    EXPECT_EQ(second.size(), id + 330 + 216);
    // Then the ID is read twice, back to back.
    const std::string third = StreamBits(spi[3]->sent);
    const size_t read = third.find('1');
    EXPECT_LT(read, 8u);
    EXPECT_EQ(third.find(READ_ID_WORD), read);
    EXPECT_EQ(third.rfind(READ_ID_WORD), read + READ_ID_WORD.size());
}

// One wrong sample in an ID read must not name another part: two reads that
// differ are read again, and a part whose ID will not read the same twice
// is not identified.
TEST_F(TargetEntryTest, AnIdThatReadsDifferentlyIsReadAgain)
{
    struct Case {
        int unsteadyStreams;
        size_t spiStreams;
        const char* deviceName;
    };
    const Case cases[] = {
        {0, 4, "CY8C27443 (16K)"},
        {1, 5, "CY8C27443 (16K)"},
        {2, 5, "  Device not found "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unsteadyStreams);
        bridge->calls.clear();
        status.setStatus("");
        EntryScript script;
        script.unsteadyIdStreams = c.unsteadyStreams;
        Script(*bridge, script);
        programmer.checkAgain();
        EXPECT_EQ(bridge->callsNamed("streamSpi4").size(), c.spiStreams);
        EXPECT_EQ(status.deviceName(), c.deviceName);
        if (c.unsteadyStreams == 2) {
            EXPECT_EQ(status.statusText(),
                      std::string("Check the target again\n") + FindingText(Finding::UnsteadySiliconId));
        }
    }
}

TEST_F(TargetEntryTest, StopsAtTheFirstPolledVectorThatIsNotAnswered)
{
    struct Case {
        EntryScript script;
        size_t spiStreams;
        Finding reason; // the line after "Check the target again"
    };
    const Case cases[] = {
        {{false, true, true}, 1, Finding::NoAnswerOnSdata},
        {{true, false, true}, 2, Finding::NoAnswerInitialize2},
        {{true, true, false}, 3, Finding::NoAnswerIdSetup},
    };
    for (const auto& c : cases) {
        bridge->calls.clear();
        status.setStatus("");
        Script(*bridge, c.script);
        programmer.checkAgain();
        EXPECT_EQ(streamLengths(), (std::vector<size_t>{kInitialize1HeadBits}));
        EXPECT_EQ(bridge->callsNamed("streamSpi4").size(), c.spiStreams);
        EXPECT_EQ(programmer.profile.FlashSizeKB, 0);
        EXPECT_EQ(status.deviceName(), "  Device not found ");
        EXPECT_EQ(status.statusText(), std::string("Check the target again\n") + FindingText(c.reason));
    }
}

TEST_F(TargetEntryTest, FailedEntryLeavesTheBoxesAsTheCallerSetThem)
{
    Script(*bridge, {true, false, true});
    status.setStatus("");
    status.setDeviceName("");
    programmer.identifyTarget();
    EXPECT_EQ(status.statusText(), "");
    EXPECT_EQ(status.deviceName(), "");
    // Target entry does not park: its last call is the stream that failed.
    EXPECT_EQ(bridge->calls.back().name, "streamSpi4");
}

TEST_F(TargetEntryTest, LaterFailureKeepsTheOldNameButClearsTheSize)
{
    Script(*bridge, {});
    programmer.identifyTarget();
    ASSERT_EQ(programmer.profile.DeviceName, "CY8C27443 (16K)");
    Script(*bridge, {false});
    programmer.identifyTarget();
    EXPECT_EQ(programmer.profile.FlashSizeKB, 0);
    EXPECT_EQ(programmer.profile.DeviceName, "CY8C27443 (16K)");
}

// The wait for the ready level is 98 ms on the board's clock: at a read a
// millisecond it gives up at the 99th read that finds SDATA high.
TEST_F(TargetEntryTest, PowerOnModeGivesUpWhenSdataNeverFalls)
{
    programmer.settings.powerOnReset = true;
    bridge->sdataAtRead = [](int) { return true; };
    Script(*bridge, {});
    programmer.identifyTarget();
    EXPECT_EQ(bridge->pinReads, 99);
    EXPECT_TRUE(bridge->callsNamed("bitStream").empty());
    auto setup = bridge->callsNamed("setD5D0");
    ASSERT_EQ(setup.size(), 2u);
    EXPECT_EQ(setup[1]->args, (std::vector<ULONG>{0x29, 0})); // supply switched on
    EXPECT_EQ(programmer.profile.FlashSizeKB, 0);
}

TEST_F(TargetEntryTest, PowerOnModeAcceptsReadyAtTheNinetyNinthRead)
{
    for (int firstLow : {99, 100}) {
        bridge->calls.clear();
        bridge->pinReads = 0;
        programmer.settings.powerOnReset = true;
        bridge->sdataAtRead = [firstLow](int n) { return n < firstLow; };
        Script(*bridge, {});
        programmer.identifyTarget();
        EXPECT_EQ(programmer.profile.FlashSizeKB, firstLow == 99 ? 16 : 0) << "first low at read " << firstLow;
    }
}

TEST_F(TargetEntryTest, NoBridgeReadsAsNoPartWithTheFailedCalls)
{
    bridge->present = false;
    programmer.checkAgain();
    EXPECT_EQ(status.deviceName(), "  Device not found ");
    EXPECT_EQ(status.statusText(), "Check the target again\nUSB transfer failed: pin set-up failed.\n"
                                   "The target could not be released: pin release failed.");
}

} // namespace
} // namespace vendrix
