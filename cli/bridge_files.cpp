// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/bridge_files.h"

namespace vendrix::cli {
namespace {

bool Names(const std::string& name, const char* placeholder) { return name.find(placeholder) != std::string::npos; }

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

bool TakesFileName(const ParsedCommand& command)
{
    return (command.spec->name == "load" || command.spec->name == "save") && !command.args.empty();
}

std::string BridgeFileName(const std::string& name, size_t bridge, std::optional<uint64_t> serial, std::string& error)
{
    std::string expanded = name;
    ReplaceAll(expanded, kBridgePlaceholder, std::to_string(bridge));
    if (Names(expanded, kSerialPlaceholder)) {
        if (!serial) {
            error = name + ": this bridge has no serial number yet";
            return {};
        }
        ReplaceAll(expanded, kSerialPlaceholder, std::to_string(*serial));
    }
    return expanded;
}

std::string ChainFileNameProblem(const std::vector<ParsedCommand>& chain, bool severalBridges, bool serials)
{
    bool programmed = false;
    for (const auto& command : chain) {
        programmed = programmed || command.spec->name == "program";
        if (!TakesFileName(command))
            continue;
        const std::string& name = command.args.front();
        const std::string& verb = command.spec->name;
        if (Names(name, kSerialPlaceholder) && !serials)
            return verb + " " + name + ": {serial} needs --serial";
        if (Names(name, kSerialPlaceholder) && !programmed)
            return verb + " " + name + ": {serial} is known only after the first program";
        if (verb == "save" && severalBridges && !Names(name, kBridgePlaceholder) && !Names(name, kSerialPlaceholder))
            return "save " + name + ": every bridge would save to this one file; put {bridge} or {serial} in its name";
    }
    return {};
}

} // namespace vendrix::cli
