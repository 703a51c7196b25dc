// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PSoC 1 parts the tool knows, by the second silicon ID byte.

#include <cstdint>
#include <span>
#include <string_view>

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

std::span<const DeviceInfo> DeviceTable();
const DeviceInfo* FindDeviceByCode(uint8_t partCode);
const DeviceInfo* FindDeviceByName(std::string_view name); // part number, any case

} // namespace vendrix
