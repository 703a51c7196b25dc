// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the wire fallback: the notice goes to standard
// error, the status box to standard output as the window shows it.

#include "cli/command_registry.h"
#include "cli/session.h"
#include "fast_wire_fault.h"
#include "sim/ch341/simulated_ch341.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace vendrix {
namespace {

using testing::FastWireFault;

struct CliFallbackCase {
    const char* name;
    const char* part; // empty: no part attached
    const char* wire; // --wire
    const char* command;
    cli::CommandResult result;
    const char* out;
    const char* err;
};

const CliFallbackCase kCases[] = {
    {"FallsBack", "CY8C27443", "fast", "identify", cli::CommandResult::Ok, "CY8C27443 (16K)\nReady\n",
     "The fast wire failed at entry; the safe wire worked: use --wire safe\n"},
    {"SafeWireChosen", "CY8C27443", "safe", "identify", cli::CommandResult::Ok, "CY8C27443 (16K)\nReady\n", ""},
    {"SafeWireFailsToo", "", "fast", "identify", cli::CommandResult::Failed,
     "  Device not found \nCheck the target again\n"
     "No answer on SDATA after Initialize-1: check the SDATA and SCLK wires and the 1 kΩ resistor.\n",
     ""},
};

class CliWireFallback : public ::testing::TestWithParam<CliFallbackCase> {};

// A bridge whose fast wire finds no part, whatever is attached.
TEST_P(CliWireFallback, TheNoticeGoesToStandardError)
{
    const CliFallbackCase& c = GetParam();
    cli::GlobalOptions options;
    options.wire = c.wire;
    std::ostringstream out;
    std::ostringstream err;
    cli::CliSession session(options, out, err);
    session.bridge = std::make_unique<ChosenBridge>();
    auto simulated = std::make_shared<sim::SimulatedCh341>();
    if (*c.part)
        simulated->attach(sim::SimulatedPsoc1::forPart(c.part), sim::D0Wiring::Xres);
    session.bridge->backend = std::make_shared<testing::FastWireFaultBackend>(simulated, FastWireFault::PartSilent);
    cli::CommandRegistry registry;
    cli::RegisterTargetCommands(registry);

    EXPECT_EQ(registry.find(c.command)->run(session, {}), c.result);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliWireFallback, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
