// SPDX-License-Identifier: GPL-3.0-or-later
// USB traffic of every target command on the libusb back end's code, run over
// the USB-level CH341A emulator, on each wire (fast and safe): bulk OUT
// transfers, the transfers whose replies the program waits for and the
// command packets, per command and per 64-byte block, with the time a real
// board should take by the bridge timing model at three packet costs, and
// beside it the floor the same model gives: every clock the command sent at
// the SPI stream's rate plus the part's busy time. Then a program on the
// CY8C29466 of a 32 KB image holding 32 or 8 KB of data, its blank blocks
// left to the erase or written, on each wire. Check these figures against
// the first board.

#include "common/status_log.h"
#include "issp/echo_check.h"
#include "target/block_read.h"
#include "target/vectors.h"
#include "link/usb/bridge_timing.h"
#include "link/ch341.h"
#include "link/usb/usb_ch341.h"
#include "testkit/usb_traffic_counter.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "target/programmer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

using namespace vendrix;

namespace {

struct Operation {
    const char* name;
    std::function<TargetResult(Programmer&, Image&)> run;
};

constexpr double kPacketCostsUs[] = {0.0, 50.0, 200.0};
constexpr WireKind kWires[] = {WireKind::Fast, WireKind::Safe};

double BusyUs(const sim::SimulatedPsoc1& part)
{
    double us = 0.0;
    for (const auto& call : part.sromCalls())
        us += call.busyUs;
    return us;
}

// Every clock sent, at the SPI stream's rate, plus the busy time.
double FloorUs(const UsbTrafficCounts& c, double busyUs, const BridgeTiming& model)
{
    const double clocks = static_cast<double>(c.bitClocks) + 8.0 * static_cast<double>(c.spiBytes);
    return clocks * model.clockPeriodUs(BridgeCall::StreamSpi4) + busyUs;
}

void PrintRow(const char* part, int kb, WireKind wire, const char* op, const UsbTrafficCounts& c, double busyUs,
              int blocks, TargetResult r)
{
    const BridgeTiming& model = BridgeTiming::RealBoard();
    const double perBlock = 1.0 / blocks;
    double est[3];
    for (int i = 0; i < 3; ++i) {
        BridgeTiming t = model;
        t.packetCostUs = kPacketCostsUs[i];
        est[i] = c.estimatedUs(t) / 1000.0;
    }
    const double floorMs = FloorUs(c, busyUs, model) / 1000.0;
    std::printf("%-10s %3dK %-4s %-9s %6lu %6lu %6lu | %9.1f %9.1f %9.1f | %9.1f %5.2f | %6.2f %6.2f %6.2f %7.3f "
                "%7.3f%s\n",
                part, kb, WireName(wire).data(), op, c.transfers, c.waited, c.packets, est[0], est[1], est[2], floorMs,
                est[0] / floorMs, c.transfers * perBlock, c.waited * perBlock, c.packets * perBlock, est[0] * perBlock,
                (est[0] - busyUs / 1000.0) * perBlock, r == TargetResult::Done ? "" : "  (did not complete)");
}

// The echo check of one transfer of block reads, as the wire makes it: the
// windows and the fetches of kBlocksPerReadTransfer blocks, every sample
// the host's own level but where the part answers. It adds nothing on the
// wire (it looks at samples every transfer brings back anyway): its cost
// is host CPU, printed beside the transfer's wire time.
void PrintEchoCheckCost(const BridgeTiming& model)
{
    std::vector<uint8_t> clocks;
    for (int block = 0; block < kBlocksPerReadTransfer; ++block) {
        clocks.insert(clocks.end(), kReadWindowClocks, uint8_t{0});
        for (int read = 0; read < 65; ++read) {
            for (int bit = 0; bit < 24; ++bit) {
                const bool one = bit < static_cast<int>(READ_BYTE.size()) && READ_BYTE[static_cast<size_t>(bit)] == '1';
                clocks.push_back(one ? 0xA0 : 0x00); // sent and sampled alike
            }
        }
    }
    std::vector<ClockRole> roles(clocks.size(), ClockRole::Host);
    constexpr int kRounds = 2000;
    int mismatches = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        std::fill(roles.begin(), roles.end(), ClockRole::Host);
        MarkReadAnswers(clocks, roles);
        mismatches += FirstEchoMismatch(clocks, roles).has_value() ? 1 : 0;
    }
    const double cpuUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                         kRounds;
    const double wireUs = static_cast<double>(clocks.size()) * model.clockPeriodUs(BridgeCall::StreamSpi4);
    std::printf("Echo check of one %d-block read transfer (%zu clocks): 0 bytes and 0 transfers added on the\n"
                "wire; %.1f us of host CPU beside %.1f ms of wire time (%.3f %%)%s.\n\n",
                kBlocksPerReadTransfer, clocks.size(), cpuUs, wireUs / 1000.0, 100.0 * cpuUs / wireUs,
                mismatches ? ", but it failed a clean echo" : "");
}

// A fresh emulated board of `part` behind a counted USB back end, opened and
// parked as the window leaves it, its commands on `wire`.
struct FreshBoard {
    FreshBoard(const char* part, WireKind wire)
    {
        emulator->addBoard(sim::SimulatedPsoc1::forPart(part));
        ch341.CH341OpenDevice();
        programmer.engine().ParkTarget();
        programmer.settings.wire = wire;
    }
    sim::SimulatedPsoc1& part() { return *emulator->target(0); }

    std::shared_ptr<sim::UsbCh341Emulator> emulator = std::make_shared<sim::UsbCh341Emulator>();
    std::shared_ptr<UsbTrafficCounter> counter = std::make_shared<UsbTrafficCounter>(emulator);
    Ch341Bridge ch341{std::make_shared<UsbCh341>(counter)};
    NullStatusSink sink;
    Programmer programmer{ch341, sink};
};

struct ProgramRun {
    UsbTrafficCounts counts;
    int writes = 0; // block writes the part ran
    TargetResult result = TargetResult::Failed;
};

// Program of `image` on a fresh board of `part` (the same busy times every run).
ProgramRun ProgramOnFreshBoard(const char* part, const Image& image, WireKind wire, bool writeBlankBlocks)
{
    FreshBoard board(part, wire);
    board.programmer.settings.writeBlankBlocks = writeBlankBlocks;
    board.counter->reset();
    ProgramRun run;
    run.result = board.programmer.program(image);
    run.counts = board.counter->counts();
    for (const auto& call : board.part().sromCalls())
        run.writes += call.function == 0x02 && call.ran ? 1 : 0;
    // A packet the chip would misread, or a rule of the wire broken.
    if (!board.emulator->violations().empty() || !board.part().wireViolations().empty())
        run.result = TargetResult::Failed;
    return run;
}

// Program of a 32 KB image on the CY8C29466 whose first 32 or 8 KB are data
// and the rest 00, blank blocks left to the erase (the default) or written:
// the time goes with the blocks written, beyond the erase and the sums.
void PrintBlankBlockRows()
{
    constexpr const char* kPart = "CY8C29466";
    std::printf("Program of a 32 KB image on the %s, its blocks of all 00 left to the erase or written:\n", kPart);
    std::printf("%-4s %-11s %-12s %6s %6s %6s %6s | %9s %9s %9s | %7s\n", "wire", "data", "blank blocks", "writes",
                "xfers", "waited", "pkts", "ms @0", "ms @50", "ms @200", "vs 32K");
    for (const WireKind wire : kWires) {
        // The whole image written on this wire is what the rows below it compare with.
        double wholeMs = 0.0;
        for (const int dataKB : {32, 8}) {
            auto image = std::make_unique<Image>();
            image->CodeCount = 32 * 1024;
            for (int i = 0; i < dataKB * 1024; ++i)
                image->CodeBuffer[i] = static_cast<uint8_t>(i * 7 + 3); // no block all 00
            for (const bool writeBlankBlocks : {false, true}) {
                const ProgramRun run = ProgramOnFreshBoard(kPart, *image, wire, writeBlankBlocks);
                double est[3];
                for (int i = 0; i < 3; ++i) {
                    BridgeTiming t = BridgeTiming::RealBoard();
                    t.packetCostUs = kPacketCostsUs[i];
                    est[i] = run.counts.estimatedUs(t) / 1000.0;
                }
                if (wholeMs == 0.0)
                    wholeMs = est[0];
                std::printf("%-4s %2d KB       %-12s %6d %6lu %6lu %6lu | %9.1f %9.1f %9.1f | %7.2f%s\n",
                            WireName(wire).data(), dataKB, writeBlankBlocks ? "written" : "left", run.writes,
                            run.counts.transfers, run.counts.waited, run.counts.packets, est[0], est[1], est[2],
                            est[0] / wholeMs, run.result == TargetResult::Done ? "" : "  (did not complete)");
            }
        }
    }
    std::printf("\n");
}

// Every command on a fresh board of `part` on `wire`, a row each; false
// when the emulator or the part saw something a real one would refuse.
bool PrintCommandRows(const char* name, WireKind wire, const std::vector<Operation>& operations)
{
    FreshBoard board(name, wire);
    const auto& emulator = board.emulator;
    const auto& counter = board.counter;
    Programmer& programmer = board.programmer;
    sim::SimulatedPsoc1& part = board.part();

    const int kb = part.part().flashSizeKB;
    const int blocks = kb * 16;
    auto image = std::make_unique<Image>();
    image->CodeCount = kb * 1024;
    for (int i = 0; i < image->CodeCount; ++i)
        image->CodeBuffer[i] = static_cast<uint8_t>(i * 7 + 3);
    image->SecurityCount = blocks / 4;
    for (int i = 0; i < image->SecurityCount; ++i)
        image->SecurityBuffer[i] = 0xFF;

    for (const auto& op : operations) {
        counter->reset();
        part.clearSromCalls();
        const TargetResult r = op.run(programmer, *image);
        PrintRow(name, kb, wire, op.name, counter->counts(), BusyUs(part), blocks, r);
    }
    std::printf("\n");
    if (!emulator->violations().empty()) {
        std::printf("emulator refused a packet: %s\n", emulator->violations().front().c_str());
        return false;
    }
    if (!part.wireViolations().empty()) {
        std::printf("the part saw the wire's rules broken: %s\n", part.wireViolations().c_str());
        return false;
    }
    return true;
}

} // namespace

int main()
{
    const char* parts[] = {"CY8C22113", "CY8C24423", "CY8C27443", "CY8C29466"};
    const std::vector<Operation> operations = {
        {"program", [](Programmer& p, Image& img) { return p.program(img); }},
        {"verify",
         [](Programmer& p, Image& img) {
             p.VerifyMode = 1;
             return p.readOrVerify(img);
         }},
        {"read",
         [](Programmer& p, Image&) {
             auto scratch = std::make_unique<Image>();
             p.VerifyMode = 0;
             return p.readOrVerify(*scratch);
         }},
        {"checksum", [](Programmer& p, Image& img) { return p.deviceChecksum(img); }},
        {"secure", [](Programmer& p, Image& img) { return p.secure(img); }},
        {"erase", [](Programmer& p, Image&) { return p.erase(); }},
        {"identify", [](Programmer& p, Image&) { return p.checkAgain(); }},
    };

    const BridgeTiming& model = BridgeTiming::RealBoard();
    std::printf("USB traffic per command: the USB back end over the emulated CH341A (XRES reset, +5 V, busy\n"
                "times anywhere in the part's documented ranges, the same seed every run).\n");
    std::printf("Estimate on a real board: %.0f us per waited transfer, the packet cost (0, 50, 200 us) per\n"
                "packet, %.2f us per UIO instruction (%.2f us per bit-banged clock), %.2f us per SPI byte.\n"
                "Floor: every clock sent at the SPI rate (%.3f us) plus the part's busy time.\n\n",
                model.roundTripUs, model.uioInstructionUs, model.bitClockUs(), model.spiByteUs,
                model.clockPeriodUs(BridgeCall::StreamSpi4));
    std::printf("%-10s %4s %-4s %-9s %6s %6s %6s | %9s %9s %9s | %9s %5s | %6s %6s %6s %7s %7s\n", "part", "size",
                "wire", "command", "xfers", "waited", "pkts", "ms @0", "ms @50", "ms @200", "floor ms", "ratio", "xf/b",
                "wait/b", "pkt/b", "ms/b", "+busy/b");

    for (const char* name : parts) {
        for (const WireKind wire : kWires) {
            if (!PrintCommandRows(name, wire, operations))
                return 1;
        }
    }
    PrintBlankBlockRows();
    PrintEchoCheckCost(model);
    std::printf("Columns: wire = fast (SPI stream) or safe (bit stream), each on a fresh board; xfers = bulk\n"
                "OUT transfers; waited = transfers whose replies the program waits for; pkts = 32-byte command\n"
                "packets; ms @N = estimated board time at N us per packet; floor ms = clocks at the SPI rate plus\n"
                "busy time, ratio = ms @0 / floor; /b = per 64-byte block of the part; +busy/b = ms @0 per block\n"
                "beyond the part's busy time. Read and verify run before secure, which protects every block.\n");
    return 0;
}
