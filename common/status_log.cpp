// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/status_log.h"

namespace vendrix {

std::vector<std::string> SplitMemoLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty() || lines.empty())
        lines.push_back(current);
    return lines;
}

void StatusLog::setStatus(const std::string& text)
{
    status_.clear();
    if (!text.empty())
        status_ = SplitMemoLines(text);
}

void StatusLog::addStatusLine(const std::string& line)
{
    for (auto& l : SplitMemoLines(line))
        status_.push_back(l);
}

void StatusLog::insertStatusLine(const std::string& line) { status_.insert(status_.begin(), line); }

void StatusLog::setDeviceName(const std::string& text) { deviceName_ = text; }

void StatusLog::setProgress(int percent)
{
    progress_ = percent;
    progressHistory_.push_back(percent);
}

void StatusLog::setResetBoxChecked(bool checked) { resetBoxChecked_ = checked; }

void StatusLog::clearListing() { listing_.clear(); }

void StatusLog::addListing(const std::string& lines)
{
    for (auto& l : SplitMemoLines(lines))
        listing_.push_back(l);
}

std::string StatusLog::statusText() const
{
    std::string out;
    for (size_t i = 0; i < status_.size(); ++i) {
        if (i)
            out += '\n';
        out += status_[i];
    }
    return out;
}

} // namespace vendrix
