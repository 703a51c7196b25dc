// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial numbers for a production run: where each part's number goes in the
// image, and the counter that hands the numbers out. With a state file the
// counter is shared by every run that names the file, at once or one after
// another, and a number once handed out is never handed out again.

#include "image/image.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vendrix::cli {

struct SerialSpec {
    uint32_t address = 0;
    uint64_t first = 0;
    int width = 4;             // bytes, 1..8
    bool littleEndian = false; // big-endian unless asked

    // The largest number that fits in `width` bytes.
    uint64_t largest() const { return width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1; }
};

// Parses "ADDR:FIRST[:WIDTH[:le|be]]"; ADDR and FIRST are decimal or 0x hex.
std::optional<SerialSpec> ParseSerialSpec(const std::string& text, std::string& error);

// Why the number cannot go into this image (outside its code bytes, or in a
// block its protection data protects); empty when it can.
std::string SerialPlaceProblem(const SerialSpec& spec, const Image& image);

// Writes `number` into the image at the serial option's address, in its byte order.
void WriteSerial(const SerialSpec& spec, uint64_t number, Image& image);

// Writes the log record of a number just taken; `earlierRun` when an earlier
// run took it and ended before its record was written (the number never
// reached a part). False, with the reason, when the record was not written.
using SerialTakenRecorder = std::function<bool(uint64_t number, bool earlierRun, std::string& error)>;

class SerialCounter {
public:
    // stateFile empty: numbers from spec.first on, for this run only. A state
    // file that does not exist is started at spec.first only when
    // `createStateFile`; otherwise taking a number fails, naming the file.
    SerialCounter(SerialSpec spec, std::string stateFile, bool createStateFile = false);

    // What can be said before any bridge is touched: a missing state file not
    // to be created, a read-only or unreadable one. Empty when it will do.
    std::string stateFileProblem() const;

    // Takes the next free number and records it as spent before returning
    // it, then has `record` log it. With a state file the number stays marked
    // "not yet logged" until the record is written, so that a run killed in
    // between is logged by the next run that takes a number. False, with the
    // reason, when the state file cannot be read or written, the numbers of
    // this width are used up, or the record cannot be written (the number is
    // then spent and not to be used).
    bool take(uint64_t& number, std::string& error, const SerialTakenRecorder& record = {});

private:
    bool takeFromFile(uint64_t& number, std::string& error, const SerialTakenRecorder& record);
    // A read-only state file, or a missing one not to be created; empty when it will do.
    std::string problemWith(bool found) const;

    SerialSpec spec_;
    std::string stateFile_;
    bool createStateFile_;
    std::mutex mutex_;
    uint64_t next_;
};

} // namespace vendrix::cli
