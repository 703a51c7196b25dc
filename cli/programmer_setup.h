// SPDX-License-Identifier: GPL-3.0-or-later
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

// How many programmers Ctrl-C can reach at once: the most bridges one run drives.
inline constexpr size_t kMostBridgesAtOnce = 64;

// Stop requests from Ctrl-C go to this programmer's StopRequest (and to those
// of other threads' programmers routed at the same time); nullptr: this
// thread's programmer no longer takes them.
void RouteInterruptsTo(Programmer* programmer);

// While one lives, Ctrl-C does not end the process: it stops every routed
// programmer between blocks, and a command routed later starts stopped.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// Whether Ctrl-C came since the InterruptHold began.
bool InterruptRequested();

} // namespace vendrix::cli
