// SPDX-License-Identifier: GPL-3.0-or-later
// The ISSP decoder for sigrok (sigrok/issp), run by sigrok-cli: on wires
// drawn by hand, clean or with one broken rule planted, and on the dumps
// vendrix-cli --vcd writes of the simulated programmer.

#include "link/vcd_writer.h"
#include "target/device_table.h"

#include "cli_process.h"
#include "designer_files.h"
#include "image_test_support.h"
#include "sigrok_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace vendrix {
namespace {

using testing::DecodeIssp;

// A wire drawn clock by clock in 100 ns ticks, as a host that keeps the rules
// draws it: each bit set while SCLK is low, SCLK high from +0.3 us to +0.6 us,
// the host's sample at +0.4 us, a clock every microsecond. As vendrix-cli
// dumps it (sdata as the host drives it, sdata_in as it sampled the line), or
// as a logic analyzer sees it (`lineOnly`: sdata is the line, no sdata_in).
class HandDrawnWire {
public:
    enum class Plant { None, ChangeWhileHigh, ChangeWithFallingEdge };
    enum Signal { Sclk, Sdata, Xres, SdataIn };

    explicit HandDrawnWire(std::ostream& out, bool lineOnly = false)
        : lineOnly_(lineOnly), writer_(out, {Signals(lineOnly), 100, "test", ""})
    {
        for (size_t s = 0; s < Signals(lineOnly).size(); ++s)
            writer_.set(0, s, WireLevel::Low);
        tick_ = 10;
    }
    ~HandDrawnWire() { writer_.end(tick_ + 10); }

    void clock(bool host, bool answer, Plant plant = Plant::None)
    {
        set(0, Sdata, lineOnly_ ? answer : host);
        set(3, Sclk, true);
        set(4, SdataIn, answer);
        if (plant == Plant::ChangeWhileHigh)
            set(5, Sdata, !host);
        set(6, Sclk, false);
        if (plant == Plant::ChangeWithFallingEdge)
            set(6, Sdata, !host);
        tick_ += 10;
    }
    // `planted`: the bit that breaks the rule, or -1.
    void bits(const std::string& bits, int planted = -1, Plant plant = Plant::None)
    {
        for (size_t i = 0; i < bits.size(); ++i)
            clock(bits[i] == '1', bits[i] == '1', static_cast<int>(i) == planted ? plant : Plant::None);
    }
    void write(int opcode, int address, int data)
    {
        bits(Field(opcode, 3) + Field(address, 8) + Field(data, 8) + "111");
    }
    void writeSram(int address, int data) { write(0b100, address, data); }
    void writeRegister(int address, int data) { write(0b110, address, data); }
    // A read the part answers with `data` in bits 13 to 20.
    void readSram(int address, int data)
    {
        const std::string host = "101" + Field(address, 8) + "11111111111";
        const std::string answer = "101" + Field(address, 8) + "00" + Field(data, 8) + "0";
        for (size_t i = 0; i < host.size(); ++i)
            clock(host[i] == '1', answer[i] == '1');
    }
    void zeros(int count) { bits(std::string(static_cast<size_t>(count), '0')); }
    // Clocks in which the part answers `line` to the host's zeros.
    void window(const std::string& line)
    {
        for (char c : line)
            clock(false, c == '1');
    }
    void resetPulse(int us)
    {
        set(0, Xres, true);
        tick_ += 10 * static_cast<uint64_t>(us);
        set(0, Xres, false);
        tick_ += 10;
    }
    // Time passes with no clock; then the part lets the line go to `level`
    // and a pin read sees it.
    void pinReadAfter(int us, bool level)
    {
        tick_ += 10 * static_cast<uint64_t>(us);
        set(0, lineOnly_ ? Sdata : SdataIn, level);
        tick_ += 10;
    }
    // The SROM call TableRead of table 0: its parameters, the function, the call.
    void tableReadCall()
    {
        writeSram(0xF8, 0x3A);
        writeSram(0xF9, 0x03);
        writeSram(0xFA, 0x00);
        writeRegister(0xF0, 0x06);
        writeRegister(0xF8, 0x00);
        writeRegister(0xFF, 0x12);
    }

private:
    static std::vector<std::string> Signals(bool lineOnly)
    {
        if (lineOnly)
            return {"sclk", "sdata", "xres"};
        return {"sclk", "sdata", "xres", "sdata_in"};
    }
    static std::string Field(int value, int width)
    {
        std::string bits;
        for (int i = width - 1; i >= 0; --i)
            bits += ((value >> i) & 1) ? '1' : '0';
        return bits;
    }
    void set(uint64_t at, Signal signal, bool high)
    {
        if (!(lineOnly_ && signal == SdataIn))
            writer_.set(tick_ + at, signal, LevelOf(high));
    }

    bool lineOnly_;
    VcdWriter writer_;
    uint64_t tick_ = 0;
};

// Entry, an ID setup that keeps every rule, the line taken and let go
// (55.4 us after the call's last clock), 40 zero clocks, the ID read.
void CleanIdRead(HandDrawnWire& wire)
{
    wire.resetPulse(20);
    wire.zeros(10);
    wire.tableReadCall();
    wire.window("00111");
    wire.pinReadAfter(50, false);
    wire.zeros(40);
    wire.readSram(0xF8, 0x00);
    wire.readSram(0xF9, 0x38);
}

struct DrawnCase {
    const char* name;
    std::function<void(HandDrawnWire&)> draw;
    const char* warning; // nullptr: none at all
};

class SigrokIsspDrawn : public testing::SigrokTest, public ::testing::WithParamInterface<DrawnCase> {};

TEST_P(SigrokIsspDrawn, WarnsOfTheBrokenRuleAndOfNothingElse)
{
    const testing::ScratchFolder folder;
    const std::string path = folder.file("drawn.vcd");
    {
        std::ofstream out(path);
        HandDrawnWire wire(out);
        GetParam().draw(wire);
    }
    const auto run = DecodeIssp(path, "warnings");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    if (!GetParam().warning) {
        EXPECT_EQ(run.out, "");
        return;
    }
    EXPECT_EQ(run.out, std::string("issp-1: ") + GetParam().warning + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, SigrokIsspDrawn,
                         ::testing::Values(DrawnCase{"KeepingEveryRule", CleanIdRead, nullptr},
                                           DrawnCase{"SdataChangedWhileSclkHigh",
                                                     [](HandDrawnWire& wire) {
                                                         wire.zeros(3);
                                                         wire.bits("1101111000000010000111", 5,
                                                                   HandDrawnWire::Plant::ChangeWhileHigh);
                                                     },
                                                     "SDATA changed while SCLK was high"},
                                           DrawnCase{"SdataChangedWithTheFallingEdge",
                                                     [](HandDrawnWire& wire) {
                                                         wire.zeros(3);
                                                         wire.bits("1101111000000010000111", 8,
                                                                   HandDrawnWire::Plant::ChangeWithFallingEdge);
                                                     },
                                                     "SDATA changed with the falling SCLK edge"},
                                           DrawnCase{"VectorWhileThePartIsBusy",
                                                     [](HandDrawnWire& wire) {
                                                         wire.tableReadCall();
                                                         wire.window("00111");
                                                         wire.readSram(0xF8, 0x00);
                                                     },
                                                     "Vector sent while the part is busy (SDATA high after TableRead)"},
                                           DrawnCase{"TooFewZeroClocksAfterTheBusyPeriod",
                                                     [](HandDrawnWire& wire) {
                                                         wire.tableReadCall();
                                                         wire.window("00111");
                                                         wire.pinReadAfter(50, false);
                                                         wire.zeros(12);
                                                         wire.readSram(0xF8, 0x00);
                                                     },
                                                     "Only 12 zero clocks after the busy period (40 needed)"},
                                           DrawnCase{"ACallThatNeverTookTheLine",
                                                     [](HandDrawnWire& wire) {
                                                         wire.tableReadCall();
                                                         wire.window("00000");
                                                         wire.zeros(40);
                                                         wire.readSram(0xF8, 0x00);
                                                     },
                                                     "No busy period after the SROM call TableRead"}),
                         [](const auto& info) { return info.param.name; });

using SigrokIssp = testing::SigrokTest;

class SigrokIsspDrawnIdRead : public testing::SigrokTest, public ::testing::WithParamInterface<bool> {};

// The same from a dump with the host's sample beside its drive, and from the
// line alone (whose channels are named: sigrok-cli would give the absent
// sdata_in a channel of its own otherwise).
TEST_P(SigrokIsspDrawnIdRead, NamesItsOperations)
{
    const testing::ScratchFolder folder;
    const std::string path = folder.file("drawn.vcd");
    {
        std::ofstream out(path);
        HandDrawnWire wire(out, GetParam());
        CleanIdRead(wire);
    }
    const auto run = DecodeIssp(path, "operations", GetParam() ? ":sclk=sclk:sdata=sdata:xres=xres" : "");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "issp-1: XRES high 20.0 us\n"
                       "issp-1: Write SRAM F8 = 3A\n"
                       "issp-1: Write SRAM F9 = 03\n"
                       "issp-1: Write SRAM FA = 00\n"
                       "issp-1: Write register F0 = 06\n"
                       "issp-1: Write register F8 = 00\n"
                       "issp-1: SROM call TableRead, table 0\n"
                       "issp-1: Wait and poll: TableRead busy 55.4 us\n"
                       "issp-1: 40 zero clocks\n"
                       "issp-1: Read SRAM F8 = 00\n"
                       "issp-1: Read SRAM F9 = 38 (silicon ID 00 38)\n");
}

INSTANTIATE_TEST_SUITE_P(Dumps, SigrokIsspDrawnIdRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LineOnly" : "HostDriveAndSample"; });

// The decoder's lines of one row, without the "issp-1: " prefix.
std::vector<std::string> Lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.rfind("issp-1: ", 0) == 0 ? line.substr(8) : line);
    return lines;
}

// Finds each of `wanted` in a line of `lines`, one after the other; the
// first one not found in its turn, or "".
std::string FirstMissingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const auto& line : wanted) {
        while (at < lines.size() && lines[at].find(line) == std::string::npos)
            ++at;
        if (at == lines.size())
            return line;
        ++at;
    }
    return "";
}

TEST_F(SigrokIssp, ShowsTheEntryAndTheSiliconIdOfASimulatedIdentify)
{
    const testing::ScratchFolder folder;
    const std::string vcd = folder.file("identify.vcd");
    ASSERT_EQ(testing::RunCli("--simulate CY8C21434 --vcd " + vcd + " identify").exitCode, 0);
    const auto run = DecodeIssp(vcd, "operations");
    ASSERT_EQ(run.exitCode, 0) << run.out;

    const unsigned partCode = FindDeviceByName("CY8C21434")->partCode;
    char id[64];
    std::snprintf(id, sizeof id, "Read SRAM F9 = %02X (silicon ID 00 %02X)", partCode, partCode);
    EXPECT_EQ(FirstMissingInOrder(Lines(run.out),
                                  {"XRES high", "SROM call Calibrate1", "Wait and poll: Calibrate1 busy",
                                   " zero clocks", "SROM call TableRead, table 1", "Execute instruction",
                                   "SROM call TableRead, table 0", id}),
              "")
        << run.out;
}

// The SRAM bytes each SROM call of `function` worked on, by block: those
// written before it (WriteBlock), or read after it (ReadBlock).
std::map<int, std::vector<uint8_t>> BlocksOf(const std::vector<std::string>& lines, const std::string& function)
{
    const std::regex call("SROM call " + function + ", block ([0-9]+).*");
    const std::regex sram(std::string(function == "WriteBlock" ? "Write" : "Read") +
                          " SRAM ([89AB][0-9A-F]) = ([0-9A-F]{2}).*");
    std::map<int, std::vector<uint8_t>> blocks;
    std::vector<uint8_t> bytes;
    int readingBlock = -1;
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, call)) {
            if (function == "WriteBlock")
                blocks[std::stoi(m[1])] = bytes;
            readingBlock = std::stoi(m[1]);
            bytes.clear();
        } else if (std::regex_match(line, m, sram)) {
            bytes.push_back(static_cast<uint8_t>(std::stoi(m[2], nullptr, 16)));
            if (function == "ReadBlock" && readingBlock >= 0 && bytes.size() == 64)
                blocks[readingBlock] = bytes;
        } else if (line.rfind("SROM call", 0) == 0) {
            readingBlock = -1;
            bytes.clear();
        }
    }
    return blocks;
}

TEST_F(SigrokIssp, ShowsTheBytesAProgramWritesAndAReadGetsBack)
{
    const testing::ScratchFolder folder;
    const auto code = testing::DesignerCode(128, 128); // two blocks
    const std::string hex = folder.file("small.hex");
    testing::WriteFile(hex, testing::LowerHexRecord(0, 0, code.data(), 64) + "\n" +
                                testing::LowerHexRecord(64, 0, code.data() + 64, 64) + "\n:00000001ff\n");
    const std::string vcd = folder.file("program.vcd");
    const auto cli = testing::RunCli("--simulate CY8C22113 --vcd " + vcd + " load " + hex + " program read");
    ASSERT_EQ(cli.exitCode, 0) << cli.out << cli.err;

    const auto run = DecodeIssp(vcd, "operations");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto lines = Lines(run.out);
    std::map<int, std::vector<uint8_t>> image;
    for (int block = 0; block < 32; ++block) // 2 KB: erased flash reads 00
        image[block] = block < 2 ? std::vector<uint8_t>(code.begin() + block * 64, code.begin() + block * 64 + 64)
                                 : std::vector<uint8_t>(64, 0x00);
    const std::map<int, std::vector<uint8_t>> programmed{{0, image[0]}, {1, image[1]}};
    EXPECT_EQ(BlocksOf(lines, "WriteBlock"), programmed);
    EXPECT_EQ(BlocksOf(lines, "ReadBlock"), image);
}

// The decoder, written from the documents alone, finds no broken rule in
// what the simulated programmer sends on either wire: no SDATA change with
// an SCLK edge, no vector to a busy part, no short zero clocks.
TEST_F(SigrokIssp, ASimulatedProgramAndVerifyBreakNoRuleOnEitherWire)
{
    const testing::ScratchFolder folder;
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i * 7 + 3);
    const std::string bin = folder.file("code.bin");
    testing::WriteFile(bin, bytes);
    for (const char* wire : {"fast", "safe"}) {
        SCOPED_TRACE(wire);
        const std::string vcd = folder.file(std::string(wire) + ".vcd");
        const auto cli = testing::RunCli("--simulate CY8C22113 --wire " + std::string(wire) + " --vcd " + vcd +
                                         " load " + bin + " program verify");
        ASSERT_EQ(cli.exitCode, 0) << cli.out << cli.err;
        const auto run = DecodeIssp(vcd, "warnings");
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace vendrix
