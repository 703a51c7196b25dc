// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix-cli on the USB back end over the emulated CH341A: --usb-emulator,
// --device, the devices command, and the USB traffic in a --trace.

#include "cli_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vendrix {
namespace {

using testing::RunCli;

struct CliUsbCase {
    const char* arguments;
    int exitCode;
    const char* output;
};

class CliUsb : public ::testing::TestWithParam<CliUsbCase> {};

TEST_P(CliUsb, PrintsAndExitsAsOnTheCallLevelBridge)
{
    const auto run = RunCli(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsb,
    ::testing::Values(
        CliUsbCase{"--simulate CY8C29466 --usb-emulator identify", 0, "CY8C29466 (32K)\nReady\n"},
        CliUsbCase{"--simulate CY8C22113 --usb-emulator --power-on --3v3 identify", 0, "CY8C22113 (2K)\nReady\n"},
        CliUsbCase{"--simulate CY8C24423 --usb-emulator --device 1 identify", 1, "Programmer not found.\n"},
        CliUsbCase{"--simulate CY8C24423 --usb-emulator devices", 0,
                   "CH341A bridges (1A86:5512) in bus order; --device N picks one:\n"
                   "  0: bus 001 address 002: can be opened\n"},
        CliUsbCase{"--simulate CY8C24423 devices", 0,
                   "No CH341A bridge found (the simulated programmer is not on USB; add "
                   "--usb-emulator).\n"},
        CliUsbCase{"--usb-emulator identify", 2, ""}));

TEST(CliUsbChain, ProgramVerifyReadOverTheEmulator)
{
    const auto run = RunCli("--simulate CY8C24423 --usb-emulator read clear 4 program verify checksum erase");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("4096 bytes written"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Data are equal"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Target erased!"), std::string::npos) << run.out;
}

TEST(CliUsbTrace, ShowsEveryTransferWithTheCallItCarries)
{
    const auto path = std::filesystem::temp_directory_path() / "vendrix_usb_trace_test.txt";
    const auto run = RunCli("--simulate CY8C24423 --usb-emulator --trace " + path.string() + " identify");
    ASSERT_EQ(run.exitCode, 0);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string trace = text.str();
    std::filesystem::remove(path);
    EXPECT_NE(trace.find("usb claim bridge 0: ok"), std::string::npos);
    EXPECT_NE(trace.find("usb bulk out 4 bytes, 0 replies expected\n    > AB 81 41 20\n#2 CH341SetOutput(0x1F, "
                         "0x01, 0x01) -> ok"),
              std::string::npos)
        << trace.substr(0, 600);
    EXPECT_NE(trace.find("    > AA 61 00\n#3 CH341SetStream(0x80) -> ok"), std::string::npos);
    // The entry vector's 23 clocks, unsampled: no reply to wait for. The
    // leading 0 and the vector's first 9 bits go in the first packet with
    // the rest of a 15 us reset pulse (CF) and the release of XRES (the
    // first level byte, 80: D0 low); SCLK falls (80) before SDATA rises (A0).
    EXPECT_NE(trace.find("usb bulk out 76 bytes, 0 replies expected\n    > AB 69 CF 80 88 80 A0 A8"), std::string::npos)
        << trace;
}

} // namespace
} // namespace vendrix
