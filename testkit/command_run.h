// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole target commands run against a simulated part, and the check that
// what a command told is what the part holds: a success only with the part
// holding (or having given) exactly what was claimed, a failure with its
// reason and nothing kept that the part does not hold. Shared by the fault
// tables and the fuzz harnesses.

#include "common/status_log.h"
#include "image/image.h"
#include "sim/psoc1/simulated_psoc1.h"
#include "target/programmer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vendrix::testing {

enum class Command { Identify, Read, Verify, Program, Erase, Checksum, Secure };

inline constexpr Command kCommands[] = {Command::Identify, Command::Read,     Command::Verify, Command::Program,
                                        Command::Erase,    Command::Checksum, Command::Secure};

const char* CommandName(Command command);

// The pattern a part's flash starts with.
uint8_t FlashPattern(size_t i);
void FillWithPattern(sim::SimulatedPsoc1& chip);

// The image a command starts from; `size` bytes where it matters (verify
// compares the part's first bytes, program writes bytes of its own).
void SetUpImage(Command command, Image& image, const std::vector<uint8_t>& flash, int32_t size);

// Runs the command as the window does, its run's end included.
TargetResult RunCommand(Command command, Programmer& programmer, Image& image);

// What is wrong with the command's outcome, empty when nothing is.
// `flashBefore` is the part's flash before the command.
std::string OutcomeProblem(Command command, TargetResult result, const StatusLog& status,
                           const sim::SimulatedPsoc1& chip, const Image& image,
                           const std::vector<uint8_t>& flashBefore);

// The part holds what a successful command told.
std::string SuccessProblem(Command command, const StatusLog& status, const sim::SimulatedPsoc1& chip,
                           const Image& image);
// A failed command kept nothing the part does not hold.
std::string FailureProblem(Command command, const sim::SimulatedPsoc1& chip, const Image& image,
                           const std::vector<uint8_t>& flashBefore);

bool HasStatusLineStartingWith(const StatusLog& status, const std::string& start);

} // namespace vendrix::testing
