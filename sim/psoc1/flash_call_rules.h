// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CLOCK (flash pulse width, SRAM FC) and DELAY (SRAM FE) that the vendor's
// public ISSP programming documents give for the SROM calls that change
// flash, by part family. A call with other values still runs on silicon, but
// its cells are written outside the documented conditions.

#include <cstdint>
#include <string>
#include <string_view>

namespace vendrix::sim {

inline constexpr uint8_t kDocumentedDelay = 0x56; // 100 us steps at the 12 MHz internal clock

// Whether `function` changes flash and so takes CLOCK and DELAY.
bool TakesFlashTiming(uint8_t function);

// The documented CLOCK for this part and function (the first one where two
// are documented); 00 for functions that take none.
uint8_t DocumentedClock(std::string_view partName, uint8_t function);

// Empty when CLOCK and DELAY are the documented ones for this part and
// function; otherwise what is wrong, in words.
std::string FlashTimingViolation(std::string_view partName, uint8_t function, uint8_t clock, uint8_t delay);

} // namespace vendrix::sim
