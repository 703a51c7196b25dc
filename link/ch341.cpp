// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ch341.h"

#include <chrono>
#include <vector>

namespace vendrix {
namespace {

// Puts one bridge object in front of an optional back end. Each call checks what it was given,
// passes it on, and sends the result through outcome(), which records why a call failed. Opening
// keeps its error apart, so a later failed transfer doesn't overwrite the reason an open failed.
double HostNowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

double Ch341Backend::nowUs() { return HostNowUs(); }

bool Ch341Backend::bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep)
{
    // The keeping call writes samples into its buffer, so it gets a scratch copy and the caller's
    // const bytes stay unchanged. This default still waits for whatever that call waits for.
    std::vector<uint8_t> copy(buffer, buffer + length);
    return bitStreamSpiKeeping(length, copy.data(), keep);
}

bool Ch341Bridge::outcome(bool ok)
{
    // Success leaves lastCallError_ untouched, so it is worth reading only after a call returned
    // false.
    if (ok)
        return true;
    lastCallError_ = backend_ ? backend_->lastFailure()
                              : BridgeError{BridgeStatus::NoBackEnd, BridgeStatusText(BridgeStatus::NoBackEnd)};
    // Without this, a failed call could leave an error whose ok() is true and whose text is empty.
    if (lastCallError_.ok()) // a back end that failed without saying why
        lastCallError_ = {BridgeStatus::Failed, BridgeStatusText(BridgeStatus::Failed)};
    return false;
}

long Ch341Bridge::CH341OpenDevice()
{
    const OpenResult r = backend_ ? backend_->open()
                                  : OpenResult::Failure(BridgeStatus::NoBackEnd, "no programmer back end");
    // A successful open clears the error of an earlier failed one.
    lastOpenError_ = r.ok ? BridgeError{} : BridgeError{r.status, r.reason};
    return r.ok ? 0 : kCh341NoDevice;
}

void Ch341Bridge::CH341CloseDevice()
{
    if (backend_)
        backend_->close();
}

bool Ch341Bridge::CH341Set_D5_D0(ULONG iSetDirOut, ULONG iSetDataOut)
{
    return outcome(backend_ && backend_->setD5D0(iSetDirOut, iSetDataOut));
}

bool Ch341Bridge::CH341SetOutput(ULONG iEnable, ULONG iSetDirOut, ULONG iSetDataOut)
{
    return outcome(backend_ && backend_->setOutput(iEnable, iSetDirOut, iSetDataOut));
}

bool Ch341Bridge::CH341GetInput(ULONG* iStatus) { return outcome(backend_ && iStatus && backend_->getInput(*iStatus)); }

bool Ch341Bridge::CH341SetStream(ULONG iMode) { return outcome(backend_ && backend_->setStream(iMode)); }

bool Ch341Bridge::CH341BitStreamSPI(ULONG iLength, void* ioBuffer)
{
    // The checks run left to right, so a null buffer or 766 clocks stops here and the back end
    // sends nothing.
    return outcome(backend_ && ioBuffer && iLength <= kMaxBitStreamClocks &&
                   backend_->bitStreamSpi(iLength, static_cast<uint8_t*>(ioBuffer)));
}

bool Ch341Bridge::CH341BitStreamSPIKeeping(ULONG iLength, void* ioBuffer, std::span<const ClockRun> keep)
{
    return outcome(backend_ && ioBuffer && iLength <= kMaxBitStreamClocks &&
                   backend_->bitStreamSpiKeeping(iLength, static_cast<uint8_t*>(ioBuffer), keep));
}

bool Ch341Bridge::CH341BitStreamSPIUnsampled(ULONG iLength, const void* buffer, std::span<const ClockRun> keep)
{
    return outcome(backend_ && buffer && iLength <= kMaxBitStreamClocks &&
                   backend_->bitStreamSpiUnsampled(iLength, static_cast<const uint8_t*>(buffer), keep));
}

bool Ch341Bridge::CH341StreamSPI4(ULONG iChipSelect, ULONG iLength, void* ioBuffer)
{
    // No clock limit applies here: iLength counts bytes, and the 765 maximum is for bit streams.
    return outcome(backend_ && ioBuffer && backend_->streamSpi4(iChipSelect, iLength, static_cast<uint8_t*>(ioBuffer)));
}

bool Ch341Bridge::CH341StreamSPI4Keeping(ULONG iLength, void* ioBuffer, std::span<const ClockRun> keep,
                                         std::span<const ULONG> breaks)
{
    return outcome(backend_ && ioBuffer &&
                   backend_->streamSpi4Keeping(iLength, static_cast<uint8_t*>(ioBuffer), keep, breaks));
}

double Ch341Bridge::nowUs() const { return backend_ ? backend_->nowUs() : HostNowUs(); }

} // namespace vendrix
