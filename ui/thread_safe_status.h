// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status interface as the core sees it from any thread. Calls made on
// the window's thread go straight to the display; calls from a worker are
// queued to the window's thread, so they take effect there one after the
// other in the order the worker made them, and the worker never waits for
// a repaint.

#include "common/status_sink.h"

class QObject;

namespace vendrix::ui {

class ThreadSafeStatus : public StatusSink {
public:
    // `window` lives on the window's thread; queued calls are dropped if it
    // is destroyed before they run.
    ThreadSafeStatus(QObject* window, StatusSink& display) : window_(window), display_(display) {}

    void setStatus(const std::string& text) override;
    void addStatusLine(const std::string& line) override;
    void insertStatusLine(const std::string& line) override;
    void setDeviceName(const std::string& text) override;
    void setProgress(int percent) override;
    void setResetBoxChecked(bool checked) override;
    void clearListing() override;
    void addListing(const std::string& lines) override;
    void addNotice(const std::string& line) override;

private:
    template <typename Change>
    void apply(Change&& change);

    QObject* window_;
    StatusSink& display_;
};

} // namespace vendrix::ui
