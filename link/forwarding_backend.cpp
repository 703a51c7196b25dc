// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/forwarding_backend.h"

namespace vendrix {

// Passes bridge calls to an inner back end and brackets them with beforeCall and afterCall, which
// receive the kind of call and its length. Opening goes straight through without the hooks. The
// inner result is returned unchanged, and each stream variant goes to the same variant of the
// inner back end.
OpenResult ForwardingBackend::open() { return inner_->open(); }

void ForwardingBackend::close()
{
    beforeCall(BridgeCall::Close, 0);
    inner_->close();
    afterCall(BridgeCall::Close, 0);
}

bool ForwardingBackend::setD5D0(ULONG dirOut, ULONG dataOut)
{
    beforeCall(BridgeCall::SetD5D0, 0);
    const bool ok = inner_->setD5D0(dirOut, dataOut);
    // The result is held in ok so that afterCall runs after a failed call too; the hook isn't told
    // the outcome.
    afterCall(BridgeCall::SetD5D0, 0);
    return ok;
}

bool ForwardingBackend::setOutput(ULONG enable, ULONG dirOut, ULONG dataOut)
{
    beforeCall(BridgeCall::SetOutput, 0);
    const bool ok = inner_->setOutput(enable, dirOut, dataOut);
    afterCall(BridgeCall::SetOutput, 0);
    return ok;
}

bool ForwardingBackend::getInput(ULONG& status)
{
    beforeCall(BridgeCall::GetInput, 0);
    const bool ok = inner_->getInput(status);
    afterCall(BridgeCall::GetInput, 0);
    return ok;
}

bool ForwardingBackend::setStream(ULONG mode)
{
    beforeCall(BridgeCall::SetStream, 0);
    const bool ok = inner_->setStream(mode);
    afterCall(BridgeCall::SetStream, 0);
    return ok;
}

bool ForwardingBackend::bitStreamSpi(ULONG length, uint8_t* buffer)
{
    beforeCall(BridgeCall::BitStream, length);
    const bool ok = inner_->bitStreamSpi(length, buffer);
    afterCall(BridgeCall::BitStream, length);
    return ok;
}

bool ForwardingBackend::bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    // Reported as a plain BitStream: the hooks see the clock count but not the kept runs.
    beforeCall(BridgeCall::BitStream, length);
    const bool ok = inner_->bitStreamSpiKeeping(length, buffer, keep);
    afterCall(BridgeCall::BitStream, length);
    return ok;
}

bool ForwardingBackend::bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep)
{
    beforeCall(BridgeCall::BitStream, length);
    // Calling the inner variant directly matters: the base class default would copy the buffer and
    // use the sampled call, losing an inner back end's way of not waiting.
    const bool ok = inner_->bitStreamSpiUnsampled(length, buffer, keep);
    afterCall(BridgeCall::BitStream, length);
    return ok;
}

bool ForwardingBackend::streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    // For SPI streams the length is in bytes, so 8 here means 64 clocks, while 8 for a bit stream
    // means 8 clocks.
    beforeCall(BridgeCall::StreamSpi4, length);
    const bool ok = inner_->streamSpi4(chipSelect, length, buffer);
    afterCall(BridgeCall::StreamSpi4, length);
    return ok;
}

bool ForwardingBackend::streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                                          std::span<const ULONG> breaks)
{
    beforeCall(BridgeCall::StreamSpi4, length);
    // keep and breaks must both go on, since the inner back end places the bytes.
    const bool ok = inner_->streamSpi4Keeping(length, buffer, keep, breaks);
    afterCall(BridgeCall::StreamSpi4, length);
    return ok;
}

} // namespace vendrix
