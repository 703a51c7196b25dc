// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bulk OUT transfers into the USB-level CH341A emulator, with a
// simulated part on the board: the emulator never crashes or hangs, answers
// only with whole reply packets of a chip's sizes, tells every refused
// transfer in its violations, and keeps its pins to D0..D5.
//
// Input, repeated: one control byte (bits 0-1: reply packets expected,
// bit 2: throw away pending replies first, bits 3-7 with the next byte: the
// transfer's length), then that many bytes of the transfer.

#include "fuzz/fuzz_support.h"
#include "sim/ch341/usb_ch341_emulator.h"

#include <memory>
#include <span>
#include <vector>

namespace {

using namespace vendrix;

constexpr size_t kLongestTransfer = 4096;
constexpr size_t kPacket = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::UsbCh341Emulator emulator;
    emulator.addBoard(sim::SimulatedPsoc1::forPart((size & 1) ? "CY8C29466" : "CY8C24423"));
    if (!emulator.claim(0).ok)
        return 0;

    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(((control >> 3) << 8 | data[at + 1]) % kLongestTransfer, size - at - 2);
        at += 2;
        const std::span<const uint8_t> out(data + at, length);
        at += length;
        if (control & 4)
            emulator.discardPendingReplies();

        const size_t violationsBefore = emulator.violations().size();
        std::vector<std::vector<uint8_t>> replies(control & 3);
        const UsbStatus status = emulator.exchange(out, replies, 1000);
        FUZZ_CHECK(status == UsbStatus::Ok || status == UsbStatus::Timeout || status == UsbStatus::Failed);
        if (status == UsbStatus::Failed)
            FUZZ_CHECK(emulator.violations().size() > violationsBefore);
        if (status == UsbStatus::Ok)
            for (const auto& reply : replies)
                FUZZ_CHECK(!reply.empty() && reply.size() <= kPacket);
        FUZZ_CHECK((emulator.pins(0).outputs() & ~0x3F) == 0);
    }
    emulator.release();
    FUZZ_CHECK(!emulator.claimed(0));
    return 0;
}
