#pragma once
// What one vendrix-cli invocation works on: the options, the image, the
// status texts and, once a target command runs, the programmer.

#include "cli/progress_bar.h"
#include "image/image.h"
#include "target/programmer.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace vendrix::cli {

struct GlobalOptions {
    std::string simulatePart;   // empty: the real programmer
    bool powerOnReset = false;
    bool supply3V3 = false;
    std::string traceFile;
};

struct CliSession {
    CliSession(GlobalOptions o, std::ostream& outStream, std::ostream& errStream)
        : options(std::move(o)), out(outStream), err(errStream) {}

    GlobalOptions options;
    std::ostream& out;
    std::ostream& err;

    std::unique_ptr<Image> image = std::make_unique<Image>();
    CliStatusLog status;

    // File state the window keeps between commands.
    std::string rememberedFileName;          // full path of the last file loaded or saved
    std::string caption = "Vendrix CH341A";  // window caption, with its file suffix

    // The programmer, once a target command has opened the bridge.
    std::unique_ptr<Programmer> programmer;
    std::unique_ptr<std::ostream> traceStream;

    // Prints the status box as the window shows it, one line per line.
    void printStatus();
    // Prints the silicon ID box text.
    void printDeviceName();
};

} // namespace vendrix::cli
