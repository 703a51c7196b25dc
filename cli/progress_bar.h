// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's status log: keeps the texts like StatusLog and, when
// standard error is a terminal, draws the progress on it with the time left.
// Notices are kept apart, for standard error.

#include "common/status_log.h"
#include "common/time_left.h"

#include <string>
#include <vector>

namespace vendrix::cli {

class CliStatusLog : public StatusLog {
public:
    CliStatusLog();
    void setProgress(int percent) override;
    void addNotice(const std::string& line) override { notices_.push_back(line); }
    // The notices since the last call, oldest first.
    std::vector<std::string> takeNotices();
    // Several bridges at once would draw over each other's bar.
    void stopDrawing() { drawOnTerminal_ = false; }

private:
    bool drawOnTerminal_;
    bool drawn_ = false;
    TimeLeftEstimate timeLeft_;
    std::vector<std::string> notices_;
};

} // namespace vendrix::cli
