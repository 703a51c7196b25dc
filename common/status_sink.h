// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the core reports to a front end. The window implements this with its
// memos, progress bar and "XRes(Stop)" box; the command line prints the same
// texts. Texts are passed exactly as they are to be shown, blanks included.

#include <string>

namespace vendrix {

class StatusSink {
public:
    virtual ~StatusSink() = default;

    // Status box: replace the whole text (may hold several lines joined by "\r\n").
    virtual void setStatus(const std::string& text) = 0;
    // Status box: append one line.
    virtual void addStatusLine(const std::string& line) = 0;
    // Status box: insert a line above the first one.
    virtual void insertStatusLine(const std::string& line) = 0;

    // Silicon ID box.
    virtual void setDeviceName(const std::string& text) = 0;

    // Progress bar, 0..100.
    virtual void setProgress(int percent) = 0;

    // The "XRes(Stop)" / "Power OFF" box, as the core sets it.
    virtual void setResetBoxChecked(bool checked) = 0;

    // Listing box: cleared at the start of a read; each read block appends
    // eight lines joined by "\r\n".
    virtual void clearListing() = 0;
    virtual void addListing(const std::string& lines) = 0;

    // A line on how the command went about its work rather than on what it
    // found (it fell back to the safe wire). The window shows it in the
    // status box; the command line prints it on standard error instead.
    virtual void addNotice(const std::string& line) { addStatusLine(line); }
};

// A sink that drops everything; for callers that only want the side effects.
class NullStatusSink : public StatusSink {
public:
    void setStatus(const std::string&) override {}
    void addStatusLine(const std::string&) override {}
    void insertStatusLine(const std::string&) override {}
    void setDeviceName(const std::string&) override {}
    void setProgress(int) override {}
    void setResetBoxChecked(bool) override {}
    void clearListing() override {}
    void addListing(const std::string&) override {}
};

} // namespace vendrix
