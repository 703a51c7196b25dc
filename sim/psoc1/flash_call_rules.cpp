// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/psoc1/flash_call_rules.h"

#include "sim/psoc1/srom_functions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

namespace vendrix::sim {
namespace {

struct ClockRule {
    std::string_view familyPrefix; // "" matches every part
    uint8_t function;
    std::initializer_list<uint8_t> clocks;
};

// First matching row wins. EraseAll takes 15 on every family; block writes
// take 54 except on the CY8C27x43 parts (15); ProtectBlock takes 54, and on
// CY8C27x43 the A edition of the vendor's document says 15 while the host code
// says 54: both are accepted there.
const std::array<ClockRule, 7> kClockRules{{
    {"CY8C27", srom::kWriteBlock, {0x15}},
    {"CY8C27", srom::kEraseBlock, {0x15}},
    {"CY8C27", srom::kProtectBlock, {0x15, 0x54}},
    {"", srom::kWriteBlock, {0x54}},
    {"", srom::kEraseBlock, {0x54}},
    {"", srom::kProtectBlock, {0x54}},
    {"", srom::kEraseAll, {0x15}},
}};

std::string Hex(uint8_t v)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

const ClockRule* RuleFor(std::string_view partName, uint8_t function)
{
    for (const ClockRule& rule : kClockRules)
        if (rule.function == function && partName.starts_with(rule.familyPrefix))
            return &rule;
    return nullptr;
}

} // namespace

uint8_t DocumentedClock(std::string_view partName, uint8_t function)
{
    const ClockRule* rule = RuleFor(partName, function);
    return rule ? *rule->clocks.begin() : 0x00;
}

bool TakesFlashTiming(uint8_t function)
{
    return function == srom::kWriteBlock || function == srom::kEraseBlock || function == srom::kProtectBlock ||
           function == srom::kEraseAll;
}

std::string FlashTimingViolation(std::string_view partName, uint8_t function, uint8_t clock, uint8_t delay)
{
    std::string wrong;
    const ClockRule* rule = RuleFor(partName, function);
    if (rule && std::find(rule->clocks.begin(), rule->clocks.end(), clock) == rule->clocks.end())
        wrong = "CLOCK " + Hex(clock) + " (documented " + Hex(*rule->clocks.begin()) + ")";
    if (delay != kDocumentedDelay)
        wrong += std::string(wrong.empty() ? "" : ", ") + "DELAY " + Hex(delay) + " (documented 56)";
    return wrong;
}

} // namespace vendrix::sim
