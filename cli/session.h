// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one vendrix-cli invocation works on: the options, the image, the
// status texts and, once a target command runs, the programmer.

#include "cli/progress_bar.h"
#include "image/image.h"
#include "app/bridge_choice.h"
#include "target/programmer.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace vendrix::cli {

struct GlobalOptions {
    std::string simulatePart; // empty: the real programmer
    bool powerOnReset = false;
    bool supply3V3 = false;
    std::string traceFile;
    std::string vcdFile;           // the ISSP wire as a Value Change Dump (empty: none)
    bool usbEmulator = false;      // simulating: the USB back end over the USB-level emulator
    size_t deviceIndex = 0;        // which CH341A (in bus order) the programmer uses
    std::string wiringFault;       // simulating: a fault in the simulated board's wiring (empty: none)
    int retries = 0;               // further target entries after one finds no part
    std::string wire = "fast";     // how the clocks reach the part after entry: fast or safe
    bool writeBlankBlocks = false; // program writes blocks of all 00 too
};

struct CliSession {
    CliSession(GlobalOptions o, std::ostream& outStream, std::ostream& errStream)
        : options(std::move(o)), out(outStream), err(errStream)
    {
    }
    // Gives the bridge back (a detached kernel driver stays detached) while the trace file is still open.
    ~CliSession();

    GlobalOptions options;
    std::ostream& out;
    std::ostream& err;

    std::unique_ptr<Image> image = std::make_unique<Image>();
    CliStatusLog status;

    // File state the window keeps between commands.
    std::string rememberedFileName;         // full path of the last file loaded or saved
    std::string caption = "Vendrix CH341A"; // window caption, with its file suffix

    // The programmer, once a target command has opened the bridge.
    std::unique_ptr<Programmer> programmer;
    // The bridge back end and its USB side, once chosen (trace file included).
    std::unique_ptr<ChosenBridge> bridge;
    // The bridge the programmer and the doctor drive, over bridge->backend.
    Ch341Bridge ch341;

    // Prints the status box as the window shows it, one line per line.
    void printStatus();
    // Prints the silicon ID box text.
    void printDeviceName();
    // Prints the notices the status got (the command line's side of the status box) on err.
    void printNotices();
};

} // namespace vendrix::cli
