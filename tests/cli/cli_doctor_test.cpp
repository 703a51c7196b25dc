// SPDX-License-Identifier: GPL-3.0-or-later
// `vendrix-cli doctor`, --wiring-fault and --retries as a script sees them.

#include "cli_process.h"
#include "target/wiring_findings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vendrix {
namespace {

using ::testing::HasSubstr;
using testing::RunCli;

TEST(CliDoctor, AHealthySimulatedBoardPassesEveryStep)
{
    const auto run = RunCli("--simulate CY8C29466 doctor");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("  ok      bridge: simulated CH341A opened\n"));
    EXPECT_THAT(run.out, HasSubstr("  ok      silicon ID: 00 2A: CY8C29466 (read twice)\n"));
    EXPECT_THAT(run.out, ::testing::EndsWith(std::string(FindingText(Finding::Healthy)) + "\n"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("FAILED")));
}

struct DoctorCliCase {
    const char* arguments;
    Finding finding;
};

class CliDoctorFaults : public ::testing::TestWithParam<DoctorCliCase> {};

TEST_P(CliDoctorFaults, PrintTheCauseAndExit1)
{
    const auto run = RunCli(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("  FAILED  "));
    EXPECT_THAT(run.out, ::testing::EndsWith("Likely cause: " + std::string(FindingText(GetParam().finding)) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDoctorFaults,
    ::testing::Values(DoctorCliCase{"--simulate CY8C27443 --wiring-fault sdata-open doctor", Finding::SdataFloats},
                      DoctorCliCase{"--simulate CY8C27443 --power-on --wiring-fault swapped doctor",
                                    Finding::SwappedLines},
                      DoctorCliCase{"--simulate CY8C27443 --usb-emulator --wiring-fault no-resistor doctor",
                                    Finding::NoSeriesResistor}));

TEST(CliWiringFault, ACommandShowsTheReasonAfterDeviceNotFound)
{
    const auto run = RunCli("--simulate CY8C27443 --wiring-fault sclk-open identify");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "  Device not found \nCheck the target again\n"
              "No answer on SDATA after Initialize-1: check the SDATA and SCLK wires and the 1 kΩ resistor.\n");
}

TEST(CliWiringFault, UsageErrors)
{
    const auto unknown = RunCli("--simulate CY8C27443 --wiring-fault loose doctor");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_THAT(unknown.err, HasSubstr("unknown wiring fault 'loose'"));
    EXPECT_THAT(unknown.err, HasSubstr("sdata-open"));
    const auto real = RunCli("--wiring-fault sdata-open doctor");
    EXPECT_EQ(real.exitCode, 2);
    EXPECT_THAT(real.err, HasSubstr("--wiring-fault needs --simulate PART"));
    EXPECT_EQ(RunCli("--simulate CY8C27443 --retries -1 identify").exitCode, 2);
}

TEST(CliRetries, SaysOnStandardErrorWhichTryFoundThePart)
{
    const auto found = RunCli("--simulate CY8C27443 --retries 2 identify");
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.out, "CY8C27443 (16K)\nReady\n");
    EXPECT_EQ(found.err, "vendrix-cli: target entry succeeded on try 1 of 3\n");

    const auto none = RunCli("--simulate CY8C27443 --wiring-fault unpowered --retries 2 identify");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "vendrix-cli: no part answered in 3 tries\n");

    EXPECT_EQ(RunCli("--simulate CY8C27443 identify").err, "") << "nothing said without --retries";
}

} // namespace
} // namespace vendrix
