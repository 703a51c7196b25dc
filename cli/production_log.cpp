// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/production_log.h"

#include "common/version.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrix::cli {
namespace {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonStringOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

std::string CommandsJson(const std::vector<std::pair<std::string, std::string>>& commands)
{
    std::string out = "[";
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i != 0)
            out += ",";
        out += "{\"command\":" + JsonString(commands[i].first) + ",\"result\":" + JsonString(commands[i].second) + "}";
    }
    return out + "]";
}

class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd)
    {
        while ((locked_ = ::flock(fd_, LOCK_EX) == 0) == false && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (locked_)
            ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

} // namespace

std::string RunRecordJson(const RunRecord& r)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    std::string out = "{";
    out += "\"time\":" + JsonString(r.time);
    out += ",\"record\":\"run\"";
    out += ",\"tool\":\"vendrix-cli\",\"version\":" + JsonString(kVersion);
    out += ",\"bridge\":{\"index\":" + std::to_string(r.bridgeIndex) + ",\"port\":" + JsonString(r.bridgePort) + "}";
    out += ",\"part\":" + JsonStringOrNull(r.part);
    out += ",\"silicon_id\":" + JsonStringOrNull(r.siliconId);
    out += std::string(",\"supply\":") + (r.supply3V3 ? "\"3.3V\"" : "\"5V\"");
    out += std::string(",\"reset\":") + (r.powerOnReset ? "\"power-on\"" : "\"xres\"");
    out += ",\"commands\":" + CommandsJson(r.commands);
    out += ",\"device_checksum\":" + JsonStringOrNull(r.deviceChecksum);
    out += ",\"image_checksum\":" + JsonStringOrNull(r.imageChecksum);
    out += ",\"serial\":" + (r.serial ? std::to_string(*r.serial) : std::string("null"));
    out += ",\"serial_fate\":" + JsonStringOrNull(r.serialFate);
    out += ",\"result\":" + JsonString(r.result);
    out += std::string(",\"duration_s\":") + seconds;
    return out + "}";
}

std::string SerialRecordJson(const SerialRecord& r)
{
    std::string out = "{";
    out += "\"time\":" + JsonString(r.time);
    out += ",\"record\":\"serial\"";
    out += ",\"tool\":\"vendrix-cli\",\"version\":" + JsonString(kVersion);
    out += ",\"bridge\":";
    out += r.bridgeIndex
               ? "{\"index\":" + std::to_string(*r.bridgeIndex) + ",\"port\":" + JsonString(r.bridgePort) + "}"
               : std::string("null");
    out += ",\"part\":" + JsonStringOrNull(r.part);
    out += ",\"silicon_id\":" + JsonStringOrNull(r.siliconId);
    out += ",\"serial\":" + std::to_string(r.serial);
    out += ",\"fate\":" + JsonString(r.fate);
    return out + "}";
}

std::string IsoUtcNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t whole = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

std::unique_ptr<ProductionLog> ProductionLog::open(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write the production log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<ProductionLog> log(new ProductionLog(fd, path));
    log->endBrokenLine();
    return log;
}

void ProductionLog::endBrokenLine()
{
    FileLock lock(fd_);
    struct stat info {};
    char last = '\n';
    if (::fstat(fd_, &info) != 0 || info.st_size == 0 || ::pread(fd_, &last, 1, info.st_size - 1) != 1 || last == '\n')
        return;
    // Our records start on a line of their own; the broken one stays as evidence.
    if (::write(fd_, "\n", 1) == 1)
        repairNotice_ = "the production log " + path_ + " ended in a broken line; new records start on the next line";
}

ProductionLog::~ProductionLog() { ::close(fd_); }

bool ProductionLog::append(const std::string& line, std::string& error)
{
    const std::string whole = line + "\n";
    std::lock_guard threads(mutex_);
    FileLock lock(fd_);
    struct stat before {};
    const bool sized = ::fstat(fd_, &before) == 0;
    // One write of the whole line: O_APPEND places it at the end as one piece.
    ssize_t n;
    while ((n = ::write(fd_, whole.data(), whole.size())) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(whole.size()) && ::fdatasync(fd_) == 0)
        return true;
    const std::string reason = n >= 0 && n < static_cast<ssize_t>(whole.size()) ? "short write" : std::strerror(errno);
    // A part of a line is no record: cut it off so the file ends at its last whole line.
    if (n > 0 && n < static_cast<ssize_t>(whole.size()) && sized)
        while (::ftruncate(fd_, before.st_size) != 0 && errno == EINTR) {
        }
    error = "cannot write the production log " + path_ + ": " + reason;
    return false;
}

} // namespace vendrix::cli
