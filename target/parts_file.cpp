// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/parts_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#ifndef VENDRIX_DATA_DIR
#define VENDRIX_DATA_DIR "/usr/share/vendrix"
#endif

namespace vendrix {
namespace {

std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::optional<unsigned> Number(std::string_view text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex)
        text.remove_prefix(2);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool ValidName(std::string_view name)
{
    return !name.empty() && name.size() <= 24 &&
           std::ranges::all_of(name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

const DeviceInfo* Named(std::span<const DeviceInfo> parts, std::string_view name)
{
    const std::string upper = Upper(name);
    auto found = std::ranges::find_if(parts, [&](const DeviceInfo& d) { return Upper(d.name) == upper; });
    return found == parts.end() ? nullptr : &*found;
}

std::optional<ChecksumSetup> ChecksumOf(std::string_view text)
{
    static const std::map<std::string_view, ChecksumSetup> kinds = {{"32", ChecksumSetup::Blocks32},
                                                                    {"64", ChecksumSetup::Blocks64},
                                                                    {"128", ChecksumSetup::Blocks128},
                                                                    {"256", ChecksumSetup::Blocks256}};
    const auto found = kinds.find(text);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
}

std::optional<FlashClock> ClockOf(std::string_view text)
{
    if (text == "54")
        return FlashClock::Clk54;
    if (text == "15")
        return FlashClock::Clk15;
    return std::nullopt;
}

// One line's part, or why not. `earlier` holds the file's parts so far.
class LineReader {
public:
    LineReader(std::span<const DeviceInfo> known, const std::vector<PartDefinition>& earlier)
        : known_(known), earlier_(earlier)
    {
    }

    std::string read(const std::vector<std::string>& words, PartDefinition& part)
    {
        part.name = Upper(words[0]);
        if (!ValidName(words[0]))
            return "'" + words[0] + "' is no part name (letters, digits and '-')";
        std::map<std::string, std::string> fields;
        for (size_t i = 1; i < words.size(); ++i) {
            const auto equals = words[i].find('=');
            if (equals == std::string::npos)
                return "'" + words[i] + "' is not KEY=VALUE";
            const std::string key = words[i].substr(0, equals);
            if (!fields.emplace(key, words[i].substr(equals + 1)).second)
                return key + " is given twice";
        }
        for (const auto& [key, value] : fields) {
            if (std::string problem = take(key, value, part); !problem.empty())
                return problem;
        }
        return check(fields, part);
    }

private:
    std::string take(const std::string& key, const std::string& value, PartDefinition& part)
    {
        if (key == "id") {
            const auto id = Number(value);
            if (!id || *id > 0xFF)
                return "id=" + value + " is no silicon ID byte (0x00 to 0xFF)";
            part.partCode = static_cast<uint8_t>(*id);
        } else if (key == "flash") {
            std::string_view kb = value;
            if (!kb.empty() && (kb.back() == 'K' || kb.back() == 'k'))
                kb.remove_suffix(1);
            const auto size = Number(kb);
            if (!size || (*size != 2 && *size != 4 && *size != 8 && *size != 16 && *size != 32))
                return "flash=" + value + " is not 2K, 4K, 8K, 16K or 32K";
            part.flashSizeKB = static_cast<int>(*size);
        } else if (key == "banks") {
            const auto banks = Number(value);
            if (!banks || (*banks != 1 && *banks != 2 && *banks != 4))
                return "banks=" + value + " is not 1, 2 or 4";
            part.bankCount = static_cast<int>(*banks);
        } else if (key == "vectors") {
            // Applied in check(), before the one-by-one settings.
        } else if (key == "checksum") {
            if (!ChecksumOf(value))
                return "checksum=" + value + " is not 32, 64, 128 or 256";
        } else if (key == "program-clock" || key == "secure-clock") {
            if (!ClockOf(value))
                return key + "=" + value + " is not 15 or 54";
        } else {
            return "unknown key " + key;
        }
        return {};
    }

    std::string check(const std::map<std::string, std::string>& fields, PartDefinition& part)
    {
        if (!fields.contains("id"))
            return "id= is missing";
        if (!fields.contains("flash"))
            return "flash= is missing";
        if (part.flashSizeKB * 16 / part.bankCount > 256)
            return "a bank holds at most 256 blocks (16K)";
        if (const auto vectors = fields.find("vectors"); vectors != fields.end()) {
            const DeviceInfo* like = Named(BuiltInDeviceTable(), vectors->second);
            if (!like)
                return "vectors=" + vectors->second + " is no built-in part";
            part.checksumSetup = like->checksumSetup;
            part.programClock = like->programClock;
            part.secureClock = like->secureClock;
        } else if (!fields.contains("checksum") || !fields.contains("program-clock") ||
                   !fields.contains("secure-clock")) {
            return "name the vectors: vectors=PART, or checksum=, program-clock= and secure-clock=";
        }
        if (const auto it = fields.find("checksum"); it != fields.end())
            part.checksumSetup = *ChecksumOf(it->second);
        if (const auto it = fields.find("program-clock"); it != fields.end())
            part.programClock = *ClockOf(it->second);
        if (const auto it = fields.find("secure-clock"); it != fields.end())
            part.secureClock = *ClockOf(it->second);
        return idProblem(part);
    }

    // Two parts that answer with one silicon ID could not be told apart.
    std::string idProblem(const PartDefinition& part)
    {
        char id[8];
        std::snprintf(id, sizeof id, "0x%02X", part.partCode);
        for (const DeviceInfo& d : known_)
            if (d.partCode == part.partCode && Upper(d.name) != part.name)
                return "silicon ID " + std::string(id) + " is the " + std::string(d.name) + "'s";
        for (const PartDefinition& d : earlier_)
            if (d.partCode == part.partCode && d.name != part.name)
                return "silicon ID " + std::string(id) + " is the " + d.name + "'s";
        return {};
    }

    std::span<const DeviceInfo> known_;
    const std::vector<PartDefinition>& earlier_;
};

std::vector<std::string> WordsOf(const std::string& line)
{
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

PartsFileContent ParsePartsFile(std::string_view text, const std::string& fileName, std::span<const DeviceInfo> known)
{
    PartsFileContent content;
    std::istringstream lines{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const auto words = WordsOf(line);
        if (words.empty())
            continue;
        PartDefinition part;
        LineReader reader(known, content.parts);
        if (const std::string problem = reader.read(words, part); !problem.empty()) {
            content.refusals.push_back(fileName);
            content.refusals.back().append(":").append(std::to_string(number)).append(": ").append(problem);
            content.refusals.back().append("; line ignored");
            continue;
        }
        // A later line of the same name wins, as a later file does.
        std::erase_if(content.parts, [&](const PartDefinition& d) { return d.name == part.name; });
        content.parts.push_back(part);
    }
    return content;
}

std::vector<std::string> PartsFilePaths()
{
    std::vector<std::string> paths = {std::string(VENDRIX_DATA_DIR) + "/parts"};
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        paths.push_back(std::string(config) + "/vendrix/parts");
    else if (const char* home = std::getenv("HOME"); home && *home)
        paths.push_back(std::string(home) + "/.config/vendrix/parts");
    return paths;
}

std::vector<std::string> LoadPartsFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> refusals;
    for (const std::string& path : paths) {
        // A file not there, or in a folder this user may not look into, holds no parts.
        std::error_code missing;
        if (!std::filesystem::exists(path, missing))
            continue;
        std::ifstream file(path);
        if (!file) {
            refusals.push_back(path + ": " + std::strerror(errno));
            continue;
        }
        std::ostringstream text;
        text << file.rdbuf();
        PartsFileContent content = ParsePartsFile(text.str(), path, DeviceTable());
        InstallParts(content.parts);
        refusals.insert(refusals.end(), content.refusals.begin(), content.refusals.end());
    }
    return refusals;
}

} // namespace vendrix
