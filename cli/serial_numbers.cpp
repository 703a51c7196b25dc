// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serial_numbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vendrix::cli {
namespace {

std::vector<std::string> SplitAtColons(const std::string& text)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ':')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Decimal, or hexadecimal after "0x"; the whole text must be the number.
bool ParseNumber(const std::string& text, uint64_t& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    if (begin == end)
        return false;
    const auto [stop, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    return ec == std::errc() && stop == end;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

int ProtectionModeOfBlock(const Image& image, uint32_t block)
{
    const uint32_t byte = block / 4;
    if (!image.hasProtection() || byte >= static_cast<uint32_t>(image.SecurityCount))
        return 0;
    return (image.SecurityBuffer[byte] >> ((block % 4) * 2)) & 3;
}

std::string SystemReason(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Holds an exclusive lock on a file beside the state file. The state file
// itself is replaced by rename, so a lock on it would stay with the old copy.
class StateLock {
public:
    explicit StateLock(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~StateLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // closing lets go of the lock
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What the state file holds: the next free number, and the numbers taken
// whose log record may not have been written ("unlogged N" lines).
struct State {
    bool found = false; // false: there is no state file yet
    uint64_t next = 0;
    std::vector<uint64_t> unlogged;
};

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool ParseState(const std::string& text, State& state)
{
    const auto lines = SplitLines(text);
    if (lines.empty() || !ParseNumber(lines[0], state.next))
        return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string lead = "unlogged ";
        uint64_t number = 0;
        if (lines[i].rfind(lead, 0) != 0 || !ParseNumber(lines[i].substr(lead.size()), number))
            return false;
        state.unlogged.push_back(number);
    }
    return true;
}

bool ReadState(const std::string& path, State& state, std::string& error)
{
    state = State{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        error = SystemReason("cannot read the serial state file", path);
        return false;
    }
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < 4096)
        text.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0 || !ParseState(text, state)) {
        error = "the serial state file " + path + " does not hold the next number; mend or remove it";
        return false;
    }
    state.found = true;
    return true;
}

std::string StateText(const State& state)
{
    std::string text = std::to_string(state.next) + "\n";
    for (uint64_t number : state.unlogged)
        text += "unlogged " + std::to_string(number) + "\n";
    return text;
}

// A state file nobody may write is refused, not replaced behind its owner's
// back (a rename would replace it whatever its mode).
bool ReadOnly(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the state file as one step: a crash leaves the old or the new
// number, never a torn one.
bool WriteState(const std::string& path, const State& state, std::string& error)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = SystemReason("cannot write the serial state file", temporary);
        return false;
    }
    const bool written = WriteAll(fd, StateText(state)) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        errno = written ? errno : writeErrno;
        error = SystemReason("cannot write the serial state file", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk before the number is used.
    auto folder = std::filesystem::path(path).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

std::optional<SerialSpec> ParseSerialSpec(const std::string& text, std::string& error)
{
    const auto fields = SplitAtColons(text);
    SerialSpec spec;
    uint64_t address = 0;
    uint64_t width = 4;
    error = "--serial " + text + ": ";
    if (fields.size() < 2 || fields.size() > 4) {
        error += "expected ADDR:FIRST[:WIDTH[:le|be]]";
        return std::nullopt;
    }
    if (!ParseNumber(fields[0], address) || address >= static_cast<uint64_t>(kMaxCodeCount)) {
        error += "ADDR must be an address in the image, decimal or 0x hex";
        return std::nullopt;
    }
    if (!ParseNumber(fields[1], spec.first)) {
        error += "FIRST must be a number, decimal or 0x hex";
        return std::nullopt;
    }
    if (fields.size() >= 3 && (!ParseNumber(fields[2], width) || width < 1 || width > 8)) {
        error += "WIDTH must be 1 to 8 bytes";
        return std::nullopt;
    }
    if (fields.size() == 4 && fields[3] != "le" && fields[3] != "be") {
        error += "the byte order is le or be";
        return std::nullopt;
    }
    spec.address = static_cast<uint32_t>(address);
    spec.width = static_cast<int>(width);
    spec.littleEndian = fields.size() == 4 && fields[3] == "le";
    if (spec.first > spec.largest()) {
        error += "FIRST does not fit in " + std::to_string(spec.width) + " bytes";
        return std::nullopt;
    }
    error.clear();
    return spec;
}

std::string SerialPlaceProblem(const SerialSpec& spec, const Image& image)
{
    const uint64_t end = uint64_t{spec.address} + static_cast<uint64_t>(spec.width);
    if (end > static_cast<uint64_t>(std::max(image.CodeCount, 0)))
        return "the serial number at " + Hex(spec.address) + " (" + std::to_string(spec.width) +
               " bytes) lies outside the image's " + std::to_string(image.CodeCount) + " code bytes";
    for (uint32_t block = spec.address / 64; block <= (end - 1) / 64; ++block) {
        if (ProtectionModeOfBlock(image, block) != 0)
            return "the serial number at " + Hex(spec.address) + " lies in block " + std::to_string(block) +
                   ", which the image protects";
    }
    return {};
}

void WriteSerial(const SerialSpec& spec, uint64_t number, Image& image)
{
    for (int i = 0; i < spec.width; ++i) {
        const int shift = 8 * (spec.littleEndian ? i : spec.width - 1 - i);
        image.CodeBuffer[spec.address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(number >> shift);
    }
}

SerialCounter::SerialCounter(SerialSpec spec, std::string stateFile, bool createStateFile)
    : spec_(spec), stateFile_(std::move(stateFile)), createStateFile_(createStateFile), next_(spec.first)
{
}

std::string SerialCounter::stateFileProblem() const
{
    if (stateFile_.empty())
        return {};
    State state;
    std::string error;
    if (!ReadState(stateFile_, state, error))
        return error;
    return problemWith(state.found);
}

std::string SerialCounter::problemWith(bool found) const
{
    if (ReadOnly(stateFile_))
        return "the serial state file " + stateFile_ + " is read-only; nothing written";
    if (!found && !createStateFile_)
        return "the serial state file " + stateFile_ +
               " does not exist; give --create-serial-state to start it at FIRST; nothing written";
    return {};
}

bool SerialCounter::take(uint64_t& number, std::string& error, const SerialTakenRecorder& record)
{
    std::lock_guard lock(mutex_);
    if (!stateFile_.empty())
        return takeFromFile(number, error, record);
    if (next_ > spec_.largest() || next_ < spec_.first) { // the second: wrapped past the largest
        error = "the serial numbers of " + std::to_string(spec_.width) + " bytes are used up";
        return false;
    }
    number = next_++;
    return !record || record(number, false, error);
}

bool SerialCounter::takeFromFile(uint64_t& number, std::string& error, const SerialTakenRecorder& record)
{
    StateLock lock(stateFile_ + ".lock");
    if (!lock.held()) {
        error = SystemReason("cannot lock the serial state file", stateFile_ + ".lock");
        return false;
    }
    State state;
    if (!ReadState(stateFile_, state, error))
        return false;
    if (std::string problem = problemWith(state.found); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    // Numbers an earlier run took and was stopped before logging: logged
    // now. Without a log they stay marked for a run that has one.
    if (record) {
        for (uint64_t earlier : state.unlogged) {
            if (!record(earlier, true, error))
                return false;
        }
        state.unlogged.clear();
    }
    // A FIRST above the numbers already spent starts a new range; one below is never used again.
    const uint64_t candidate = state.found ? std::max(state.next, spec_.first) : spec_.first;
    if (candidate > spec_.largest() || candidate == UINT64_MAX) {
        error = "the serial numbers of " + std::to_string(spec_.width) + " bytes are used up (state file " +
                stateFile_ + ")";
        return false;
    }
    state.next = candidate + 1;
    if (record)
        state.unlogged.push_back(candidate);
    if (!WriteState(stateFile_, state, error))
        return false;
    number = candidate;
    if (!record)
        return true;
    if (!record(candidate, false, error))
        return false;
    state.unlogged.pop_back();
    return WriteState(stateFile_, state, error);
}

} // namespace vendrix::cli
