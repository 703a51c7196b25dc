// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/forwarding_backend.h"

namespace vendrix {

OpenResult ForwardingBackend::open(ULONG index) { return inner_->open(index); }

void ForwardingBackend::close(ULONG index)
{
    beforeCall(BridgeCall::Close, 0);
    inner_->close(index);
    afterCall(BridgeCall::Close, 0);
}

bool ForwardingBackend::setD5D0(ULONG index, ULONG dirOut, ULONG dataOut)
{
    beforeCall(BridgeCall::SetD5D0, 0);
    const bool ok = inner_->setD5D0(index, dirOut, dataOut);
    afterCall(BridgeCall::SetD5D0, 0);
    return ok;
}

bool ForwardingBackend::setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut)
{
    beforeCall(BridgeCall::SetOutput, 0);
    const bool ok = inner_->setOutput(index, enable, dirOut, dataOut);
    afterCall(BridgeCall::SetOutput, 0);
    return ok;
}

bool ForwardingBackend::getInput(ULONG index, ULONG& status)
{
    beforeCall(BridgeCall::GetInput, 0);
    const bool ok = inner_->getInput(index, status);
    afterCall(BridgeCall::GetInput, 0);
    return ok;
}

bool ForwardingBackend::setStream(ULONG index, ULONG mode)
{
    beforeCall(BridgeCall::SetStream, 0);
    const bool ok = inner_->setStream(index, mode);
    afterCall(BridgeCall::SetStream, 0);
    return ok;
}

bool ForwardingBackend::bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer)
{
    beforeCall(BridgeCall::BitStream, length);
    const bool ok = inner_->bitStreamSpi(index, length, buffer);
    afterCall(BridgeCall::BitStream, length);
    return ok;
}

bool ForwardingBackend::bitStreamSpiKeeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    beforeCall(BridgeCall::BitStream, length);
    const bool ok = inner_->bitStreamSpiKeeping(index, length, buffer, keep);
    afterCall(BridgeCall::BitStream, length);
    return ok;
}

bool ForwardingBackend::bitStreamSpiUnsampled(ULONG index, ULONG length, const uint8_t* buffer,
                                              std::span<const ClockRun> keep)
{
    beforeCall(BridgeCall::BitStream, length);
    const bool ok = inner_->bitStreamSpiUnsampled(index, length, buffer, keep);
    afterCall(BridgeCall::BitStream, length);
    return ok;
}

bool ForwardingBackend::streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    beforeCall(BridgeCall::StreamSpi4, length);
    const bool ok = inner_->streamSpi4(index, chipSelect, length, buffer);
    afterCall(BridgeCall::StreamSpi4, length);
    return ok;
}

bool ForwardingBackend::streamSpi4Keeping(ULONG index, ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                                          std::span<const ULONG> breaks)
{
    beforeCall(BridgeCall::StreamSpi4, length);
    const bool ok = inner_->streamSpi4Keeping(index, length, buffer, keep, breaks);
    afterCall(BridgeCall::StreamSpi4, length);
    return ok;
}

} // namespace vendrix
