// SPDX-License-Identifier: GPL-3.0-or-later
// The echo of a stream: which clocks the part may drive, and that a reply
// differing from what the host drove anywhere else fails the transfer and
// names the vector it differed in.

#include "fake_bridge.h"
#include "issp/echo_check.h"
#include "common/status_log.h"
#include "issp/issp_engine.h"
#include "target/vectors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vendrix {
namespace {

// One byte a clock from a string of '0' and '1', each sampled as sent.
std::vector<uint8_t> Echoed(const std::string& bits)
{
    std::vector<uint8_t> clocks;
    for (char bit : bits)
        clocks.push_back(bit == '1' ? 0xA0 : 0x00);
    return clocks;
}

std::string Roles(const std::vector<ClockRole>& roles)
{
    std::string text;
    for (ClockRole role : roles)
        text += role == ClockRole::Host ? 'h' : role == ClockRole::PartAnswers ? 'p' : 'w';
    return text;
}

struct FramingCase {
    const char* name;
    std::string bits;
    std::string roles;
};

TEST(EchoCheck, ThePartMayDriveOnlyTheAnswerBitsOfReadVectors)
{
    const std::string h11(11, 'h');
    const std::string p11(11, 'p');
    const FramingCase cases[] = {
        {"read memory", "1010000000011111111111", h11 + p11},
        {"read register", "1110000000011111111111", h11 + p11},
        {"write memory", "1000000000000000000111", std::string(22, 'h')},
        {"write register", "1100000000000000000111", std::string(22, 'h')},
        // Zeros before a vector are skipped; the frame starts at its first 1.
        {"read after zeros", "00" + std::string("1010000000011111111111") + "00", "hh" + h11 + p11 + "hh"},
        {"write then read",
         "1000000000000000000111"
         "1010000000000000000000",
         std::string(22, 'h') + h11 + p11},
        // A read cut short marks as far as it goes.
        {"read cut short", "10100000000111", h11 + "ppp"},
    };
    for (const FramingCase& c : cases) {
        const std::vector<uint8_t> clocks = Echoed(c.bits);
        std::vector<ClockRole> roles(clocks.size(), ClockRole::Host);
        MarkReadAnswers(clocks, roles);
        EXPECT_EQ(Roles(roles), c.roles) << c.name;
    }
}

struct MismatchCase {
    const char* name;
    std::string roles;   // h, p, w a clock
    std::string sent;    // 0/1 a clock
    std::string sampled; // 0/1 a clock
    std::optional<int> first;
};

TEST(EchoCheck, FindsTheFirstHostClockThatReadsBackOtherwise)
{
    const MismatchCase cases[] = {
        {"echo", "hhhh", "1010", "1010", std::nullopt},
        {"host bit lost", "hhhh", "1010", "1000", 2},
        {"host bit raised", "hhhh", "1010", "1110", 1},
        {"the part answers", "hppph", "10001", "11111", std::nullopt},
        {"the part lets go in its window", "hwwwh", "10001", "11101", std::nullopt},
        {"after a window the host drives again", "hwwwhh", "100010", "111011", 5},
        // Still busy at the window's end: nothing after it is an answer.
        {"the part still busy", "hwwwhh", "100010", "111111", std::nullopt},
        {"before a busy window", "hhwwh", "10001", "00111", 0},
    };
    for (const MismatchCase& c : cases) {
        std::vector<uint8_t> clocks;
        std::vector<ClockRole> roles;
        for (size_t i = 0; i < c.roles.size(); ++i) {
            clocks.push_back(static_cast<uint8_t>((c.sent[i] == '1' ? 0x20 : 0) | (c.sampled[i] == '1' ? 0x80 : 0)));
            roles.push_back(c.roles[i] == 'h'   ? ClockRole::Host
                            : c.roles[i] == 'p' ? ClockRole::PartAnswers
                                                : ClockRole::Window);
        }
        EXPECT_EQ(FirstEchoMismatch(clocks, roles), c.first) << c.name;
    }
}

// The engine: a reply that is not the echo fails the transfer, naming the
// vector it differs in; before the part has answered nothing is checked.
class EngineEcho : public testing::FakeBridgeTest {
protected:
    // The SPI stream gives back each bit as sent, but the sample of stream
    // clock `clock`; the stream's clocks end on a byte's end, after `lead`
    // zero bits.
    void flipClock(size_t clock, size_t lead)
    {
        bridge->answerStream = [wireClock = clock + lead](std::vector<uint8_t>& bytes) {
            bytes[wireClock / 8] ^= static_cast<uint8_t>(0x80u >> (wireClock % 8));
        };
    }
    StatusLog status;
    ResetBox box{ch341, status};
    IsspEngine engine{ch341, box};
};

TEST_F(EngineEcho, AReplyThatIsNotTheEchoFailsNamingTheVector)
{
    engine.StartCommand();
    engine.PartAnswered();
    engine.LoadVector(SET_BLOCK);
    engine.AppendVector(READ_RETURN_CODE);
    // Clock 30 is READ_RETURN_CODE's address (its bit 8): the host drives it.
    flipClock(30, 4);
    engine.SendVectors();
    ASSERT_TRUE(engine.TransferFailed());
    EXPECT_TRUE(engine.Failure()->echo);
    EXPECT_EQ(engine.Failure()->vector, READ_RETURN_CODE);
}

TEST_F(EngineEcho, TheAnswerBitsOfAReadAreThePartsToDrive)
{
    engine.StartCommand();
    engine.PartAnswered();
    engine.LoadVector(SET_BLOCK);
    engine.AppendVector(READ_RETURN_CODE);
    flipClock(22 + 15, 4); // a data bit of READ_RETURN_CODE
    engine.SendVectors();
    EXPECT_FALSE(engine.TransferFailed());
}

TEST_F(EngineEcho, NothingIsCheckedBeforeThePartHasAnswered)
{
    engine.StartCommand();
    engine.LoadVector(SET_BLOCK);
    flipClock(3, 2);
    engine.SendVectors();
    EXPECT_FALSE(engine.TransferFailed());
}

} // namespace
} // namespace vendrix
