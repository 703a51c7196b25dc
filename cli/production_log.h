// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The production log: one JSON object a line, appended to a file that several
// runs may share at once. A "run" record tells what one bridge did in one run;
// a "serial" record tells each step of a serial number's fate as it happens
// (taken, written, verified, failed, stopped, or unused when a run ended
// before it logged the number it took), so that a run killed half way still
// leaves every number it took in the log.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vendrix::cli {

// What one bridge did in one run.
struct RunRecord {
    std::string time; // start, ISO 8601 UTC
    size_t bridgeIndex = 0;
    std::string bridgePort;
    std::string part;      // the silicon ID box, e.g. "CY8C21434 (8K)"
    std::string siliconId; // e.g. "0x0039"; empty when no part answered
    bool supply3V3 = false;
    bool powerOnReset = false;
    std::vector<std::pair<std::string, std::string>> commands; // name, result
    std::string deviceChecksum;                                // "0x1234", empty when not shown
    std::string imageChecksum;                                 // "0x1234"
    std::optional<uint64_t> serial;
    std::string serialFate; // the serial's last fate; empty without a serial
    std::string result;     // "ok", "failed" or "stopped"
    double seconds = 0.0;
};

// One step of a serial number's fate.
struct SerialRecord {
    std::string time;
    std::optional<size_t> bridgeIndex; // none for a number an earlier run left unlogged
    std::string bridgePort;
    std::string part;
    std::string siliconId;
    uint64_t serial = 0;
    std::string fate; // "taken", "written", "verified", "failed", "stopped" or "unused"
};

// The record as one line of JSON, without the line end.
std::string RunRecordJson(const RunRecord& record);
std::string SerialRecordJson(const SerialRecord& record);

// The current time as ISO 8601 UTC with milliseconds, e.g. "2026-12-17T08:47:22.123Z".
std::string IsoUtcNow();

class ProductionLog {
public:
    // Opens (creating) the file for appending. nullptr, with the reason, when
    // it cannot be written.
    static std::unique_ptr<ProductionLog> open(const std::string& path, std::string& error);
    ~ProductionLog();
    ProductionLog(const ProductionLog&) = delete;
    ProductionLog& operator=(const ProductionLog&) = delete;

    // Appends the line in one write under an exclusive lock on the file, so
    // lines of other threads and other runs never land inside it. A line
    // that cannot be written whole (a full disk) is taken out again: the
    // file keeps ending at its last whole line.
    bool append(const std::string& line, std::string& error);

    const std::string& path() const { return path_; }

    // Set when the file ended in a broken line (an earlier run killed or
    // out of room mid-write) and open() started a new line after it.
    const std::string& repairNotice() const { return repairNotice_; }

private:
    ProductionLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void endBrokenLine();

    int fd_;
    std::string path_;
    std::string repairNotice_;
    // The file lock keeps other runs out; threads of this run share its open
    // file, which a file lock does not tell apart.
    std::mutex mutex_;
};

} // namespace vendrix::cli
