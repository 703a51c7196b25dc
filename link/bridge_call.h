// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of bridge call, for whoever acts around a call (pacing, faults,
// a board's timing).

namespace vendrix {

enum class BridgeCall { Open, Close, SetD5D0, SetOutput, GetInput, SetStream, BitStream, StreamSpi4 };

} // namespace vendrix
