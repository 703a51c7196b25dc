// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output of several bridges on one terminal: each bridge writes through its
// own stream, which collects a whole line, puts the bridge's prefix before
// it and hands it to a shared writer that writes one line at a time. Lines
// of different bridges may alternate but never mix.

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace vendrix::cli {

class SharedLineWriter {
public:
    explicit SharedLineWriter(std::ostream& out) : out_(out) {}
    // Writes the text (whole lines) and flushes, with no other line in between.
    void write(const std::string& lines);

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class LinePrefixBuffer : public std::streambuf {
public:
    LinePrefixBuffer(SharedLineWriter& writer, std::string prefix) : writer_(writer), prefix_(std::move(prefix)) {}
    ~LinePrefixBuffer() override;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    // A flush hands on the whole lines only; a partial line waits for its end.
    int sync() override { return 0; }

private:
    void put(char c);

    SharedLineWriter& writer_;
    std::string prefix_;
    std::string line_;
};

// An ostream over a LinePrefixBuffer.
class LinePrefixStream : public std::ostream {
public:
    LinePrefixStream(SharedLineWriter& writer, std::string prefix)
        : std::ostream(nullptr), buffer_(writer, std::move(prefix))
    {
        rdbuf(&buffer_);
    }

private:
    LinePrefixBuffer buffer_;
};

} // namespace vendrix::cli
