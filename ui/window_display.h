// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of the core's status interface: the status memo, the
// silicon ID box, the listing, the progress bar (with its percent and the
// time left) and the "XRes(Stop)" box.
// Works on the widgets directly, so it is used on the window thread only;
// ThreadSafeStatus carries a worker's calls over.

#include "common/status_sink.h"
#include "common/time_left.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

namespace vendrix::ui {

struct DisplayWidgets {
    QPlainTextEdit* listing = nullptr; // Memo1
    QPlainTextEdit* status = nullptr;  // Memo2
    QLineEdit* deviceName = nullptr;   // Memo3
    QProgressBar* progress = nullptr;  // ProgressBar1
    QCheckBox* resetBox = nullptr;     // CheckBox2
};

class WindowDisplay : public StatusSink {
public:
    explicit WindowDisplay(const DisplayWidgets& widgets) : w_(widgets) {}

    void setStatus(const std::string& text) override;
    void addStatusLine(const std::string& line) override;
    void insertStatusLine(const std::string& line) override;
    void setDeviceName(const std::string& text) override;
    void setProgress(int percent) override;
    void setResetBoxChecked(bool checked) override;
    void clearListing() override;
    void addListing(const std::string& lines) override;

private:
    DisplayWidgets w_;
    TimeLeftEstimate timeLeft_;
};

} // namespace vendrix::ui
