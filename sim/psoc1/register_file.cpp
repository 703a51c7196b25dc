// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/register_file.h"

namespace vendrix::sim {

// Stores register writes, tracks the bank that later accesses use, and reports when a write to
// CPU_SCR0 asks for the instruction to run.
void RegisterFile::reset()
{
    for (auto& bank : banks_)
        bank.fill(0x00);
    bank_ = 0;
}

bool RegisterFile::write(uint8_t address, uint8_t data)
{
    banks_[bankOf(address)][address] = data;
    if (address == reg::kFlags)
        bank_ = (data & reg::kFlagsBank1) ? 1 : 0;
    return address == reg::kCpuScr0 && data == reg::kExecute;
}

} // namespace vendrix::sim
