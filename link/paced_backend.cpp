#include "link/paced_backend.h"

#include <thread>

namespace vendrix {

PacedBackend::PacedBackend(std::shared_ptr<Ch341Backend> inner, const BridgeTiming& timing)
    : inner_(std::move(inner)), timing_(timing)
{
}

void PacedBackend::pace(BridgeCall call, ULONG length)
{
    using namespace std::chrono;
    const auto cost = duration_cast<steady_clock::duration>(duration<double, std::micro>(timing_.callUs(call, length)));
    if (cost == steady_clock::duration::zero())
        return;
    steady_clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        const auto now = steady_clock::now();
        if (due_ < now - milliseconds(20))
            due_ = now;   // idle since the last call: start afresh
        due_ += cost;
        due = due_;
    }
    std::this_thread::sleep_until(due);
}

OpenResult PacedBackend::open(ULONG index) { return inner_->open(index); }
void PacedBackend::close(ULONG index) { inner_->close(index); }

bool PacedBackend::setD5D0(ULONG index, ULONG dirOut, ULONG dataOut)
{
    const bool ok = inner_->setD5D0(index, dirOut, dataOut);
    pace(BridgeCall::SetD5D0);
    return ok;
}

bool PacedBackend::setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut)
{
    const bool ok = inner_->setOutput(index, enable, dirOut, dataOut);
    pace(BridgeCall::SetOutput);
    return ok;
}

bool PacedBackend::getInput(ULONG index, ULONG& status)
{
    const bool ok = inner_->getInput(index, status);
    pace(BridgeCall::GetInput);
    return ok;
}

bool PacedBackend::setStream(ULONG index, ULONG mode)
{
    const bool ok = inner_->setStream(index, mode);
    pace(BridgeCall::SetStream);
    return ok;
}

bool PacedBackend::bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer)
{
    const bool ok = inner_->bitStreamSpi(index, length, buffer);
    pace(BridgeCall::BitStream, length);
    return ok;
}

bool PacedBackend::streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    const bool ok = inner_->streamSpi4(index, chipSelect, length, buffer);
    pace(BridgeCall::StreamSpi4, length);
    return ok;
}

} // namespace vendrix
