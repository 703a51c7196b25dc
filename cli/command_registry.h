// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command chain of vendrix-cli: each word names a command, followed by its
// arguments; commands run in the order given, against one image and one target.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vendrix::cli {

struct CliSession;

enum class CommandResult {
    Ok,     // go on with the next command
    Failed, // stop the chain, exit 1
};

struct CommandSpec {
    std::string name;
    std::string usage;    // e.g. "load FILE"
    std::string help;     // one line
    int requiredArgs = 0; // taken as they come, whatever they look like
    // One optional argument, taken when the next word passes this test.
    std::function<bool(const std::string&)> optionalArg;
    std::function<CommandResult(CliSession&, const std::vector<std::string>&)> run;
};

class CommandRegistry {
public:
    void add(CommandSpec spec);
    const CommandSpec* find(const std::string& name) const;
    std::vector<const CommandSpec*> all() const;

private:
    std::map<std::string, CommandSpec> commands_;
};

struct ParsedCommand {
    const CommandSpec* spec = nullptr;
    std::vector<std::string> args;
};

// Splits the words after the global options into commands. On a usage error
// returns false with a message in `error`.
bool ParseCommandChain(const CommandRegistry& registry, const std::vector<std::string>& words,
                       std::vector<ParsedCommand>& out, std::string& error);

// Each area registers its commands here.
void RegisterImageCommands(CommandRegistry& registry);
void RegisterTargetCommands(CommandRegistry& registry);
void RegisterDeviceCommands(CommandRegistry& registry);
void RegisterDoctorCommand(CommandRegistry& registry);

} // namespace vendrix::cli
