#pragma once
// Opens the programmer for the first target command of an invocation.

#include "cli/session.h"

namespace vendrix::cli {

// Chooses the bridge back end from the options, once per invocation. Prints
// why not and returns nullptr when it cannot be chosen.
ChosenBridge* ChooseSessionBridge(CliSession& session);

// Chooses the bridge back end (simulated or real), wraps it for --trace,
// opens the bridge and parks the target as the window does when a bridge
// appears. Prints why not and returns nullptr when there is no programmer.
Programmer* OpenProgrammer(CliSession& session);

// Stop requests from Ctrl-C go to this programmer's StopRequest.
void RouteInterruptsTo(Programmer* programmer);

} // namespace vendrix::cli
