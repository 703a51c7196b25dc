// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/bridge_selection.h"

#include <algorithm>
#include <charconv>

namespace vendrix::cli {

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items(1);
    for (char c : text) {
        if (c == ',')
            items.emplace_back();
        else
            items.back() += c;
    }
    return items;
}

std::optional<BridgeSelection> ParseBridgeSelection(const std::string& text, std::string& error)
{
    BridgeSelection selection;
    if (text == "all") {
        selection.all = true;
        selection.several = true;
        return selection;
    }
    const auto items = SplitList(text);
    for (const auto& item : items) {
        size_t index = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), index);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) {
            error = "--device " + text + ": expected a bridge number, a list such as 0,2,3, or all";
            return std::nullopt;
        }
        if (std::find(selection.indices.begin(), selection.indices.end(), index) != selection.indices.end()) {
            error = "--device " + text + ": bridge ";
            error.append(item).append(" is named twice");
            return std::nullopt;
        }
        selection.indices.push_back(index);
    }
    selection.several = items.size() > 1;
    return selection;
}

std::vector<size_t> PickBridges(const BridgeSelection& selection, size_t count, std::string& error)
{
    std::vector<size_t> picked;
    if (selection.all) {
        for (size_t i = 0; i < count; ++i)
            picked.push_back(i);
        if (picked.empty())
            error = "no CH341A bridge found";
        return picked;
    }
    for (size_t index : selection.indices) {
        if (index >= count) {
            error = "no CH341A bridge at index " + std::to_string(index) + " (" + std::to_string(count) + " found)";
            return {};
        }
        picked.push_back(index);
    }
    return picked;
}

} // namespace vendrix::cli
