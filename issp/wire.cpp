// SPDX-License-Identifier: GPL-3.0-or-later
#include "issp/wire.h"

#include "issp/fast_wire.h"
#include "issp/safe_wire.h"

namespace vendrix {

// Converts between a wire's kind and its name, and builds the wire object for a kind.
std::string_view WireName(WireKind kind) { return kind == WireKind::Safe ? "safe" : "fast"; }

std::optional<WireKind> WireByName(std::string_view name)
{
    if (name == "fast")
        return WireKind::Fast;
    if (name == "safe")
        return WireKind::Safe;
    // Matching is exact and case-sensitive: "Fast" gives nullopt, not a default wire.
    return std::nullopt;
}

std::unique_ptr<IsspWire> MakeWire(WireKind kind)
{
    if (kind == WireKind::Safe)
        return std::make_unique<SafeWire>();
    return std::make_unique<FastWire>();
}

} // namespace vendrix
