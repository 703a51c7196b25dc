#include "cli/command_registry.h"

namespace vendrix::cli {

void RegisterTargetCommands(CommandRegistry&) {}

} // namespace vendrix::cli
