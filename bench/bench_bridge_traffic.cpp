// SPDX-License-Identifier: GPL-3.0-or-later
// Bridge traffic of every target command, per part size, on the simulator.
// On a real board each bridge call is a USB round trip (about 1 ms), so these
// counts, not the clock rate, set how long a command takes. Run it before and
// after a change to the engine to see what the change buys.

#include "common/status_log.h"
#include "link/ch341.h"
#include "testkit/counting_backend.h"
#include "sim/ch341/simulated_ch341.h"
#include "target/programmer.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vendrix;

namespace {

struct Operation {
    const char* name;
    std::function<TargetResult(Programmer&, Image&)> run;
};

void PrintRow(const char* part, int kb, const char* op, const BridgeCallCounts& c, int blocks, TargetResult r)
{
    const double perBlock = blocks ? 1.0 / blocks : 0.0;
    std::printf("%-10s %3dK %-9s %6lu %6lu %6lu %6lu %6lu %6lu %9lu %7lu | %7.1f %9.1f %7.2f%s\n", part, kb, op,
                c.calls(), c.setD5D0 + c.setOutput + c.setStream, c.bitStream, c.streamSpi4, c.getInput,
                c.open + c.close, c.clocks(), c.pinReads(), c.calls() * perBlock, c.clocks() * perBlock,
                c.pinReads() * perBlock, r == TargetResult::Done ? "" : "  (did not complete)");
}

} // namespace

int main()
{
    const char* parts[] = {"CY8C22113", "CY8C24423", "CY8C21434", "CY8C27443", "CY8C29466"};
    const std::vector<Operation> operations = {
        {"program", [](Programmer& p, Image& img) { return p.program(img); }},
        {"verify",
         [](Programmer& p, Image& img) {
             p.VerifyMode = 1;
             return p.readOrVerify(img);
         }},
        {"read",
         [](Programmer& p, Image&) {
             auto scratch = std::make_unique<Image>(); // keep the image and its protection for secure
             p.VerifyMode = 0;
             return p.readOrVerify(*scratch);
         }},
        {"checksum", [](Programmer& p, Image& img) { return p.deviceChecksum(img); }},
        {"secure", [](Programmer& p, Image& img) { return p.secure(img); }},
        {"erase", [](Programmer& p, Image&) { return p.erase(); }},
    };

    std::printf("Bridge traffic per command on the simulated programmer (XRES reset, +5 V).\n");
    std::printf("Each bridge call is one USB round trip on a real board.\n\n");
    std::printf("%-10s %4s %-9s %6s %6s %6s %6s %6s %6s %9s %7s | %7s %9s %7s\n", "part", "size", "command", "calls",
                "pins", "bits", "spi4", "reads", "open", "clocks", "pinrd", "calls/b", "clocks/b", "reads/b");

    for (const char* name : parts) {
        auto bridge = sim::MakeSimulatedProgrammer(name);
        auto counter = std::make_shared<CountingBackend>(bridge);
        Ch341Bridge ch341(counter);
        NullStatusSink sink;
        Programmer programmer(ch341, sink);
        ch341.CH341OpenDevice();
        programmer.engine().ParkTarget();

        const int kb = bridge->target()->part().flashSizeKB;
        const int blocks = kb * 16;
        auto image = std::make_unique<Image>();
        image->CodeCount = kb * 1024;
        for (int i = 0; i < image->CodeCount; ++i)
            image->CodeBuffer[i] = static_cast<uint8_t>(i * 7 + 3);
        image->SecurityCount = blocks / 4; // every block protected by "secure"
        for (int i = 0; i < image->SecurityCount; ++i)
            image->SecurityBuffer[i] = 0xFF;

        for (const auto& op : operations) {
            counter->reset();
            const TargetResult r = op.run(programmer, *image);
            PrintRow(name, kb, op.name, counter->counts(), blocks, r);
        }
        // Identification alone, the fixed cost at the start of every command.
        counter->reset();
        programmer.checkAgain();
        PrintRow(name, kb, "identify", counter->counts(), blocks, TargetResult::Done);
        std::printf("\n");
    }
    std::printf("Columns: pins = pin set-up calls (Set_D5_D0, SetOutput, SetStream); bits = bit-stream calls;\n"
                "spi4 = 192-byte block transfers; reads = pin reads (GetInput); per-block figures divide by the\n"
                "part's 64-byte blocks. Read and verify run before secure, which protects every block.\n");
    return 0;
}
