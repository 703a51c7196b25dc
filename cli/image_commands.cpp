#include "cli/command_registry.h"

namespace vendrix::cli {

void RegisterImageCommands(CommandRegistry&) {}

} // namespace vendrix::cli
