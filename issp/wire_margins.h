// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The zero clocks the host gives the part between vectors, with their margin
// over what the programming documents ask, in one place.

namespace vendrix {

// After an SROM function lets go of SDATA the documents ask for 40 zero
// clocks before the next vector. The host gives 48: the clock whose sample
// first showed the line low may or may not count for the part.
inline constexpr int kDocumentedZeroClocksAfterBusy = 40;
inline constexpr int kZeroClocksAfterBusy = kDocumentedZeroClocksAfterBusy + 8;

// Between a read vector and the next vector the documents ask for none, but
// hosts report parts that need a few at high clock rates, while they let go
// of the line after the data byte. The host gives 6.
inline constexpr int kZeroClocksAfterRead = 6;

} // namespace vendrix
