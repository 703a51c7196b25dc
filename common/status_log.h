// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A StatusSink that keeps what a window would show: the status lines, the
// silicon ID box, the listing lines, the progress and the reset box. Used by
// the command line and by tests.

#include "common/status_sink.h"

#include <string>
#include <vector>

namespace vendrix {

class StatusLog : public StatusSink {
public:
    void setStatus(const std::string& text) override;
    void addStatusLine(const std::string& line) override;
    void insertStatusLine(const std::string& line) override;
    void setDeviceName(const std::string& text) override;
    void setProgress(int percent) override;
    void setResetBoxChecked(bool checked) override;
    void clearListing() override;
    void addListing(const std::string& lines) override;

    const std::vector<std::string>& statusLines() const { return status_; }
    // The status box's text, lines joined by "\n".
    std::string statusText() const;
    const std::string& deviceName() const { return deviceName_; }
    const std::vector<std::string>& listingLines() const { return listing_; }
    int progress() const { return progress_; }
    bool resetBoxChecked() const { return resetBoxChecked_; }
    // Every progress value reported, in order.
    const std::vector<int>& progressHistory() const { return progressHistory_; }

private:
    std::vector<std::string> status_;
    std::string deviceName_;
    std::vector<std::string> listing_;
    int progress_ = 0;
    bool resetBoxChecked_ = false;
    std::vector<int> progressHistory_;
};

// Splits a memo text into lines at "\r\n" (a lone "\r" or "\n" also ends a line).
std::vector<std::string> SplitMemoLines(const std::string& text);

} // namespace vendrix
