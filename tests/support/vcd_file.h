// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a Value Change Dump back for the tests, strictly: the header's
// signals and time unit, then every value change with the time stamp it
// follows. A dump that breaks the format (a change before the first time
// stamp, time stamps not increasing, an identifier never declared) is
// refused with the reason.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vendrix::testing {

struct VcdChange {
    uint64_t tick;
    std::string signal;
    char value;

    bool operator==(const VcdChange&) const = default;
};

struct VcdFile {
    std::string error; // empty: the dump is well formed
    std::string timescale;
    std::vector<std::string> signals; // in declaration order
    std::map<std::string, char> initial;
    std::vector<VcdChange> changes; // after $dumpvars, in file order
    uint64_t lastTick = 0;

    // The changes of one signal, in order.
    std::vector<VcdChange> of(const std::string& signal) const
    {
        std::vector<VcdChange> picked;
        for (const auto& c : changes)
            if (c.signal == signal)
                picked.push_back(c);
        return picked;
    }
    // The signal's value at `tick` (its last change at or before it).
    char valueAt(const std::string& signal, uint64_t tick) const
    {
        char value = initial.count(signal) ? initial.at(signal) : '?';
        for (const auto& c : changes)
            if (c.signal == signal && c.tick <= tick)
                value = c.value;
        return value;
    }
};

inline VcdFile ParseVcd(const std::string& text)
{
    VcdFile file;
    std::istringstream in(text);
    std::map<std::string, std::string> names; // identifier -> signal
    std::string word;
    bool definitions = true;
    bool inDumpvars = false;
    bool stamped = false;
    uint64_t tick = 0;
    const auto fail = [&](const std::string& why) {
        file.error = why;
        return file;
    };
    while (in >> word) {
        if (definitions) {
            if (word == "$timescale") {
                std::string part;
                while (in >> part && part != "$end")
                    file.timescale += (file.timescale.empty() ? "" : " ") + part;
            } else if (word == "$var") {
                std::string type, width, id, name, end;
                in >> type >> width >> id >> name >> end;
                if (width != "1" || end != "$end")
                    return fail("a $var that is not one bit wide: " + name);
                names[id] = name;
                file.signals.push_back(name);
            } else if (word == "$enddefinitions") {
                in >> word;
                definitions = false;
            } else if (word[0] == '$' && word != "$end" && word != "$scope" && word != "$upscope") {
                while (in >> word && word != "$end") // $version, $comment, $date
                    ;
            }
            continue;
        }
        if (word == "$dumpvars") {
            inDumpvars = true;
            continue;
        }
        if (word == "$end") {
            inDumpvars = false;
            continue;
        }
        if (word[0] == '#') {
            const uint64_t next = std::stoull(word.substr(1));
            if (stamped && next <= tick)
                return fail("time stamp " + word + " does not follow #" + std::to_string(tick));
            tick = next;
            stamped = true;
            file.lastTick = tick;
            continue;
        }
        const char value = word[0];
        const std::string id = word.substr(1);
        if (std::string("01xzXZ").find(value) == std::string::npos || !names.count(id))
            return fail("not a value change of a declared signal: " + word);
        if (!stamped)
            return fail("a value change before the first time stamp: " + word);
        if (inDumpvars)
            file.initial[names[id]] = value;
        else
            file.changes.push_back({tick, names[id], value});
    }
    if (definitions)
        return fail("no $enddefinitions");
    return file;
}

} // namespace vendrix::testing
