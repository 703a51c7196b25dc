// SPDX-License-Identifier: GPL-3.0-or-later
// Identification against a scripted bridge: the answers of the entry vectors
// and the silicon ID are chosen per case.

#include "target/wiring_findings.h"
#include "common/status_log.h"
#include "fake_bridge.h"
#include "target/programmer.h"
#include "target/vectors.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

// Runs target entry and identification against a fake bridge, then checks the streams sent, the
// profile chosen and the text shown. Script installs a callback that edits each stream in place,
// so the programmer reads back the replies an EntryScript describes; it has to be installed before
// the run that needs them. checkAgain also reports the outcome and parks the lines, while
// identifyTarget alone does neither. The bridge logs its calls, and the tests that loop over cases
// clear that log before each run, so that stream indexes and counts belong to one run.
struct EntryScript {
    bool answerInit1 = true, answerInit2 = true, answerIdSetup = true;
    // The default ID is the 16 KB CY8C27443 row of the table below, so a test that passes an empty
    // script gets a complete, successful identification.
    uint8_t id1 = 0x00, id2 = 0x0B;
};

// Answers a polled entry vector (by its stream length) the way a part does:
// line taken at the third window clock, released before the last. The zero
// clocks that the engine owes after a busy period lead a stream; the vectors
// after them all begin with a 1 (only INITIALIZE_1, never led, begins with 0).
void Script(testing::FakeBridge& bridge, const EntryScript& s)
{
    // The script is captured by value because callers pass temporaries, which are gone by the time
    // the bridge calls this.
    bridge.answerStream = [s](std::vector<uint8_t>& all) {
        size_t lead = 0;
        // Bit 0x20 of a stream byte is the data bit sent, so this skips leading zero clocks: a
        // 67-byte ID read has 23 of them and is matched as 44. INITIALIZE_1 is recognised by its
        // full length first, since skipping its own leading zeros would spoil the match. The bound
        // on lead stops an all-zero stream from running off the end.
        while (all.size() != 397 + 368 && lead < all.size() && !(all[lead] & 0x20))
            ++lead;
        uint8_t* bytes = all.data() + lead;
        // Bit 0x80 is the level read back. One high clock at window index 2 leaves 37 low clocks
        // in a 40-clock window and 17 in a 20-clock one; the stream lengths expected further down
        // depend on this position.
        auto answer = [&](int vectorBits) { bytes[vectorBits + 2] |= 0x80; };
        switch (all.size() - lead) {
        case 397 + 368:
            if (s.answerInit1)
                answer(397);
            break;
        case 286 + 40:
            if (s.answerInit2)
                answer(286);
            break;
        case 330 + 20:
            if (s.answerIdSetup)
                answer(330);
            break;
        case 44:
            // Both ID bytes go out highest bit first, at offsets 13 to 20 and 35 to 42. For id2 =
            // 0x0B the high clocks are 39, 41 and 42.
            for (int i = 0; i < 8; ++i) {
                if ((s.id1 >> (7 - i)) & 1)
                    bytes[13 + i] |= 0x80;
                if ((s.id2 >> (7 - i)) & 1)
                    bytes[35 + i] |= 0x80;
            }
            break;
        // The INITIALIZE_3 streams, 418 clocks without their lead, have no polled window and pass
        // through unchanged.
        default: break;
        }
    };
}

class TargetEntryTest : public testing::FakeBridgeTest {
protected:
    // There is one byte per clock, so a length identifies the vector plus any owed zero clocks in
    // front of it.
    std::vector<size_t> streamLengths() const
    {
        std::vector<size_t> lengths;
        for (auto* c : bridge->callsNamed("bitStream"))
            lengths.push_back(c->sent.size());
        return lengths;
    }

    // Must stay declared before programmer, which is constructed with a reference to it.
    StatusLog status;
    Programmer programmer{status};
};

// A flashKB of 0 marks an ID that must be refused; the bank counts and vectors of such a row are
// not checked.
struct IdCase {
    uint8_t id1, id2;
    std::string name;
    int flashKB, banks, blocksPerBank;
    const std::string* checksum;
    const std::string* program;
    const std::string* secure;
};

// Uses WithParamInterface because the fixture already derives from the gtest Test class;
// TestWithParam would bring in a second one.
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
        // The vectors are compared by address, so the profile must point at the named constant
        // itself, not at equal text.
        EXPECT_EQ(p.ChecksumSetupVector, c.checksum);
        EXPECT_EQ(p.ProgramBlockVector, c.program);
        EXPECT_EQ(p.SecureVector, c.secure);
    } else {
        EXPECT_EQ(status.statusText(), std::string("Check the target again\n") + FindingText(Finding::NoSiliconId));
    }
    EXPECT_TRUE(programmer.resetBox().checked());
    EXPECT_EQ(bridge->calls.back().name, "setStream"); // parked at the end
}

// Flash size is banks times blocks times 64 bytes: 4 x 128 x 64 gives 32 KB. An unlisted second
// byte such as 0x2E still gets a 16 KB profile, named by its bits, whereas an ID of all zeros or a
// first byte of 0x01 is refused even when the second byte is a known one.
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
        auto streams = bridge->callsNamed("bitStream");
        // Six streams make a full entry: INITIALIZE_1, INITIALIZE_2, the two trim vectors at
        // indexes 2 and 3, ID_SETUP and the ID read.
        ASSERT_EQ(streams.size(), 6u);
        auto asText = [](const std::vector<uint8_t>& bytes) {
            std::string s;
            for (uint8_t b : bytes)
                s += (b & 0x20) ? '1' : '0';
            return s.substr(s.find('1')); // without the zero clocks owed after INITIALIZE_2
        };
        EXPECT_EQ(asText(streams[2]->sent), v3 ? INITIALIZE_3_COMMON : INITIALIZE_3_BANDGAP_5V);
        EXPECT_EQ(asText(streams[3]->sent), v3 ? INITIALIZE_3_3V3 : INITIALIZE_3_5V);
    }
}

TEST_F(TargetEntryTest, EveryStreamByteKeepsD0LowAndXresIsHeldFirst)
{
    Script(*bridge, {});
    programmer.identifyTarget();
    auto setup = bridge->callsNamed("setD5D0");
    ASSERT_EQ(setup.size(), 1u);
    // Mask 0x29 makes D0, D3 and D5 outputs and the last argument raises D0 alone, which holds
    // XRES. The stream bytes then keep D0 low, so the part is out of reset while it is clocked.
    EXPECT_EQ(setup[0]->args, (std::vector<ULONG>{0, 0x29, 1}));
    for (auto* s : bridge->callsNamed("bitStream"))
        for (uint8_t b : s->sent)
            EXPECT_EQ(b & 0x01, 0);
    // INITIALIZE_2's window shows 37 zero clocks after the line fell and
    // ID_SETUP's 17: the next streams are led by the 3 and 23 still owed.
    EXPECT_EQ(streamLengths(), (std::vector<size_t>{765, 326, 421, 418, 350, 67}));
}

TEST_F(TargetEntryTest, StopsAtTheFirstPolledVectorThatIsNotAnswered)
{
    struct Case {
        EntryScript script;
        std::vector<size_t> streams;
        Finding reason; // the line after "Check the target again"
    };
    // Each list is a leading part of the full run 765, 326, 421, 418, 350, 67. A silent ID_SETUP
    // ends it before the 67-clock ID read, so no ID is taken from a part that did not answer.
    const Case cases[] = {
        {{false, true, true}, {765}, Finding::NoAnswerOnSdata},
        {{true, false, true}, {765, 326}, Finding::NoAnswerInitialize2},
        {{true, true, false}, {765, 326, 421, 418, 350}, Finding::NoAnswerIdSetup},
    };
    for (const auto& c : cases) {
        bridge->calls.clear();
        // Cleared so that the reason checked below can only come from this run.
        status.setStatus("");
        Script(*bridge, c.script);
        programmer.checkAgain();
        EXPECT_EQ(streamLengths(), c.streams);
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
    EXPECT_TRUE(bridge->callsNamed("setStream").empty()); // target entry does not park
}

TEST_F(TargetEntryTest, LaterFailureKeepsTheOldNameButClearsTheSize)
{
    Script(*bridge, {});
    programmer.identifyTarget();
    ASSERT_EQ(programmer.profile.DeviceName, "CY8C27443 (16K)");
    // Only answerInit1 is turned off here. The size, not the name, tells whether a part is
    // present: the name can be left over from an earlier success.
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
    // Every vector would be answered, so only the wait for SDATA to fall can make this entry fail.
    Script(*bridge, {});
    programmer.identifyTarget();
    EXPECT_EQ(bridge->pinReads, 99);
    EXPECT_TRUE(bridge->callsNamed("bitStream").empty());
    auto setup = bridge->callsNamed("setD5D0");
    ASSERT_EQ(setup.size(), 2u);
    EXPECT_EQ(setup[1]->args, (std::vector<ULONG>{0, 0x29, 0})); // supply switched on
    EXPECT_EQ(programmer.profile.FlashSizeKB, 0);
}

TEST_F(TargetEntryTest, PowerOnModeAcceptsReadyAtTheNinetyNinthRead)
{
    // With firstLow 99, reads 1 to 98 are high and read 99 is low, just in time. With 100, read 99
    // is still high and the wait ends without a part.
    for (int firstLow : {99, 100}) {
        bridge->calls.clear();
        // The read count starts again for each pass, as firstLow is a read number within one pass.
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
    // Set-up and the final parking both fail without a bridge, and the status must report both,
    // with the transfer failure in place of a wiring finding.
    bridge->present = false;
    programmer.checkAgain();
    EXPECT_EQ(status.deviceName(), "  Device not found ");
    EXPECT_EQ(status.statusText(), "Check the target again\nUSB transfer failed: pin set-up failed.\n"
                                   "The target could not be released: pin release failed.");
}

} // namespace
} // namespace vendrix
