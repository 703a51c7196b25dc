// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_registry.h"

namespace vendrix::cli {

void CommandRegistry::add(CommandSpec spec)
{
    std::string name = spec.name;
    commands_[name] = std::move(spec);
}

const CommandSpec* CommandRegistry::find(const std::string& name) const
{
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const CommandSpec*> CommandRegistry::all() const
{
    std::vector<const CommandSpec*> list;
    for (const auto& [name, spec] : commands_)
        list.push_back(&spec);
    return list;
}

bool ParseCommandChain(const CommandRegistry& registry, const std::vector<std::string>& words,
                       std::vector<ParsedCommand>& out, std::string& error)
{
    out.clear();
    size_t i = 0;
    while (i < words.size()) {
        const CommandSpec* spec = registry.find(words[i]);
        if (!spec) {
            error = "unknown command '" + words[i] + "'";
            return false;
        }
        ParsedCommand cmd{spec, {}};
        ++i;
        for (int n = 0; n < spec->requiredArgs; ++n, ++i) {
            if (i >= words.size()) {
                error = "'" + spec->name + "' needs an argument: " + spec->usage;
                return false;
            }
            cmd.args.push_back(words[i]);
        }
        if (spec->optionalArg && i < words.size() && spec->optionalArg(words[i]))
            cmd.args.push_back(words[i++]);
        out.push_back(std::move(cmd));
    }
    if (out.empty()) {
        error = "no command given";
        return false;
    }
    return true;
}

} // namespace vendrix::cli
