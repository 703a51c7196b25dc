// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/device_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>

namespace vendrix {
namespace {

using CS = ChecksumSetup;
using FC = FlashClock;

// The CY8C24794 and CY8C29x66 parts write blocks with clock 54, as the
// vendor's ISSP document for the banked parts gives (15 is the CY8C27x43 value).
constexpr std::array<DeviceInfo, 29> kDevices{{
    {0x17, "CY8C21123", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x18, "CY8C21223", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x19, "CY8C21323", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x36, "CY8C21234", 8, 1, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x37, "CY8C21334", 8, 1, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x38, "CY8C21434", 8, 1, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x40, "CY8C21534", 8, 1, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x49, "CY8C21634", 8, 1, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x0F, "CY8C22113", 2, 1, CS::Blocks32, FC::Clk54, FC::Clk54},
    {0x10, "CY8C22213", 2, 1, CS::Blocks32, FC::Clk54, FC::Clk54},
    {0x12, "CY8C24123", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x13, "CY8C24223", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x14, "CY8C24423", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x32, "CY8C24123A", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x33, "CY8C24223A", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x34, "CY8C24423A", 4, 1, CS::Blocks64, FC::Clk54, FC::Clk54},
    {0x09, "CY8C27143", 16, 1, CS::Blocks256, FC::Clk15, FC::Clk15},
    {0x0A, "CY8C27243", 16, 1, CS::Blocks256, FC::Clk15, FC::Clk15},
    {0x0B, "CY8C27443", 16, 1, CS::Blocks256, FC::Clk15, FC::Clk15},
    {0x0C, "CY8C27543", 16, 1, CS::Blocks256, FC::Clk15, FC::Clk15},
    {0x0D, "CY8C27643", 16, 1, CS::Blocks256, FC::Clk15, FC::Clk15},
    {0x1D, "CY8C24794", 16, 2, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x1B, "CY8C24094", 16, 2, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x1F, "CY8C24894", 16, 2, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x59, "CY8C24994", 16, 2, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x2A, "CY8C29466", 32, 4, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x2B, "CY8C29566", 32, 4, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x2C, "CY8C29666", 32, 4, CS::Blocks128, FC::Clk54, FC::Clk54},
    {0x2D, "CY8C29866", 32, 4, CS::Blocks128, FC::Clk54, FC::Clk54},
}};

// Every part answers with its own ID byte: the table never holds more.
constexpr size_t kMostParts = 256;

// The table in use: the built-in parts with those of parts files laid over
// them. Its room is set once, so an entry never moves while the program
// holds on to it; the names of added parts live in `names`, which never
// moves them either.
struct PartTable {
    PartTable()
    {
        parts.reserve(kMostParts);
        parts.assign(kDevices.begin(), kDevices.end());
    }
    std::vector<DeviceInfo> parts;
    std::deque<std::string> names;
};

PartTable& Table()
{
    static PartTable table;
    return table;
}

// Users type part numbers as they like: "cy8c29466" names the CY8C29466.
bool SamePartName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace

std::span<const DeviceInfo> DeviceTable() { return Table().parts; }
std::span<const DeviceInfo> BuiltInDeviceTable() { return kDevices; }

const DeviceInfo* FindDeviceByCode(uint8_t partCode)
{
    for (const auto& d : Table().parts)
        if (d.partCode == partCode)
            return &d;
    return nullptr;
}

const DeviceInfo* FindDeviceByName(std::string_view name)
{
    for (const auto& d : Table().parts)
        if (SamePartName(d.name, name))
            return &d;
    return nullptr;
}

void InstallParts(const std::vector<PartDefinition>& parts)
{
    PartTable& table = Table();
    for (const PartDefinition& part : parts) {
        const std::string_view name = table.names.emplace_back(part.name);
        const DeviceInfo info{part.partCode,      name,
                              part.flashSizeKB,   part.bankCount,
                              part.checksumSetup, part.programClock,
                              part.secureClock};
        auto same = std::ranges::find_if(table.parts, [&](const DeviceInfo& d) { return SamePartName(d.name, name); });
        if (same != table.parts.end())
            *same = info;
        else if (table.parts.size() < kMostParts)
            table.parts.push_back(info);
    }
}

// The names stay: a copy of an added part's entry may still point at its name.
void RestoreBuiltInParts() { Table().parts.assign(kDevices.begin(), kDevices.end()); }

} // namespace vendrix
