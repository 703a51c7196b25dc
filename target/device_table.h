// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PSoC 1 parts the tool knows, by the second silicon ID byte.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix {

enum class ChecksumSetup { Blocks32, Blocks64, Blocks128, Blocks256 };
enum class FlashClock { Clk54, Clk15 };

struct DeviceInfo {
    uint8_t partCode;      // silicon ID byte 2 (byte 1 is always 00)
    std::string_view name; // e.g. "CY8C27443"
    int flashSizeKB;
    int bankCount;
    ChecksumSetup checksumSetup;
    FlashClock programClock;
    FlashClock secureClock;
};

// The built-in parts, then those a parts file added; a part a parts file
// changed keeps its place.
std::span<const DeviceInfo> DeviceTable();
const DeviceInfo* FindDeviceByCode(uint8_t partCode);
const DeviceInfo* FindDeviceByName(std::string_view name); // part number, any case

// The parts this program was built with, whatever parts files say.
std::span<const DeviceInfo> BuiltInDeviceTable();

// A part as a parts file describes it.
struct PartDefinition {
    std::string name;
    uint8_t partCode = 0;
    int flashSizeKB = 0;
    int bankCount = 1;
    ChecksumSetup checksumSetup = ChecksumSetup::Blocks128;
    FlashClock programClock = FlashClock::Clk54;
    FlashClock secureClock = FlashClock::Clk54;
};

// Lays the parts over the table: one of an existing name replaces that
// part, any other is added. Call it at start-up, before any other thread
// looks a part up; the table then stays as it is.
void InstallParts(const std::vector<PartDefinition>& parts);
// Back to the built-in parts alone.
void RestoreBuiltInParts();

} // namespace vendrix
