// SPDX-License-Identifier: GPL-3.0-or-later
// USB traffic of every target command on the libusb back end's code, run over
// the USB-level CH341A emulator: bulk OUT transfers, bytes out, reply packets
// and the transfers whose replies the program waits for, per command and per
// 64-byte block, with the time a real board should take by the bridge timing
// model. Check these figures against the first board.

#include "common/status_log.h"
#include "link/bridge_timing.h"
#include "link/ch341.h"
#include "link/usb_ch341.h"
#include "link/usb_traffic_counter.h"
#include "sim/usb_ch341_emulator.h"
#include "target/programmer.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace vendrix;

namespace {

struct Operation {
    const char* name;
    std::function<TargetResult(Programmer&, Image&)> run;
};

void PrintRow(const char* part, int kb, const char* op, const UsbTrafficCounts& c, int blocks, TargetResult r)
{
    const double perBlock = 1.0 / blocks;
    std::printf("%-10s %3dK %-9s %7lu %9lu %7lu %7lu %9.1f | %6.2f %8.1f %6.2f %6.2f %7.2f%s\n", part, kb, op,
                c.transfers, c.bytesOut, c.replyPackets, c.waited, c.estimatedUs() / 1000.0, c.transfers * perBlock,
                c.bytesOut * perBlock, c.replyPackets * perBlock, c.waited * perBlock,
                c.estimatedUs() / 1000.0 * perBlock, r == TargetResult::Done ? "" : "  (did not complete)");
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
    std::printf("USB traffic per command: the USB back end over the emulated CH341A (XRES reset, +5 V).\n");
    std::printf("Estimate on a real board: %.0f us per transfer (the program waits for every OUT and its\n"
                "replies), %.2f us per bit-banged clock, %.2f us per SPI byte.\n\n",
                model.roundTripUs, model.bitClockUs, model.spiByteUs);
    std::printf("%-10s %4s %-9s %7s %9s %7s %7s %9s | %6s %8s %6s %6s %7s\n", "part", "size", "command", "xfers",
                "bytes", "replies", "waited", "est ms", "xf/b", "bytes/b", "rep/b", "wait/b", "ms/b");

    for (const char* name : parts) {
        auto emulator = std::make_shared<sim::UsbCh341Emulator>();
        emulator->addBoard(sim::SimulatedPsoc1::forPart(name));
        auto counter = std::make_shared<UsbTrafficCounter>(emulator);
        Ch341UseBackend(std::make_shared<UsbCh341>(counter));
        NullStatusSink sink;
        Programmer programmer(sink);
        CH341OpenDevice(0);
        programmer.engine().ParkTarget();

        const int kb = emulator->target(0)->part().flashSizeKB;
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
            const TargetResult r = op.run(programmer, *image);
            PrintRow(name, kb, op.name, counter->counts(), blocks, r);
        }
        std::printf("\n");
        Ch341UseBackend(nullptr);
        if (!emulator->violations().empty()) {
            std::printf("emulator refused a packet: %s\n", emulator->violations().front().c_str());
            return 1;
        }
    }
    std::printf("Columns: xfers = bulk OUT transfers; bytes = bytes out; replies = bulk IN packets; waited =\n"
                "transfers that wait for replies; /b = per 64-byte block of the part. Read and verify run before\n"
                "secure, which protects every block. Flash write and erase times of the part are in the model\n"
                "only as the pin reads that wait for them.\n");
    return 0;
}
