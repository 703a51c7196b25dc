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
    out += ",\"result\":" + JsonString(r.result);
    out += std::string(",\"duration_s\":") + seconds;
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write the production log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ProductionLog>(new ProductionLog(fd, path));
}

ProductionLog::~ProductionLog() { ::close(fd_); }

bool ProductionLog::append(const std::string& line, std::string& error)
{
    const std::string whole = line + "\n";
    FileLock lock(fd_);
    // One write of the whole line: O_APPEND places it at the end as one piece.
    ssize_t n;
    while ((n = ::write(fd_, whole.data(), whole.size())) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(whole.size()) && ::fdatasync(fd_) == 0)
        return true;
    error = "cannot write the production log " + path_ + ": " +
            (n >= 0 && n < static_cast<ssize_t>(whole.size()) ? "short write" : std::strerror(errno));
    return false;
}

} // namespace vendrix::cli
