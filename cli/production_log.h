// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The production log: one JSON object a line for each bridge of each run,
// appended to a file that several runs may share at once.

#include <cstdint>
#include <memory>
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
    std::string result; // "ok", "failed" or "stopped"
    double seconds = 0.0;
};

// The record as one line of JSON, without the line end.
std::string RunRecordJson(const RunRecord& record);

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
    // lines of other threads and other runs never land inside it.
    bool append(const std::string& line, std::string& error);

    const std::string& path() const { return path_; }

private:
    ProductionLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

} // namespace vendrix::cli
