// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ch341.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace vendrix {
namespace {

std::mutex g_backendMutex;
std::shared_ptr<Ch341Backend> g_backend;
// Per thread, so that bridges driven side by side never see each other's.
thread_local std::shared_ptr<Ch341Backend> t_backend;
thread_local std::string t_lastOpenError;
thread_local std::string t_lastCallError;

std::shared_ptr<Ch341Backend> backend()
{
    if (t_backend)
        return t_backend;
    std::lock_guard lock(g_backendMutex);
    return g_backend;
}

double HostNowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the back end's reason of a failed call for the status line that reports it.
bool Outcome(const std::shared_ptr<Ch341Backend>& b, bool ok)
{
    if (!ok) {
        t_lastCallError = b ? b->lastFailure() : std::string("found no programmer back end");
    }
    return ok;
}

} // namespace

double Ch341Backend::nowUs() { return HostNowUs(); }

bool Ch341Backend::bitStreamSpiUnsampled(ULONG index, ULONG length, const uint8_t* buffer,
                                         std::span<const ClockRun> keep)
{
    std::vector<uint8_t> copy(buffer, buffer + length);
    return bitStreamSpiKeeping(index, length, copy.data(), keep);
}

void Ch341UseBackend(std::shared_ptr<Ch341Backend> b)
{
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(b);
}

void Ch341UseBackendOnThisThread(std::shared_ptr<Ch341Backend> b) { t_backend = std::move(b); }

std::shared_ptr<Ch341Backend> Ch341CurrentBackend() { return backend(); }

std::string Ch341LastOpenError() { return t_lastOpenError; }

std::string Ch341LastCallError() { return t_lastCallError; }

long CH341OpenDevice(ULONG iIndex)
{
    auto b = backend();
    OpenResult r = b ? b->open(iIndex) : OpenResult{false, "no programmer back end"};
    t_lastOpenError = r.ok ? std::string() : r.reason;
    return r.ok ? static_cast<long>(iIndex) : kCh341NoDevice;
}

void CH341CloseDevice(ULONG iIndex)
{
    if (auto b = backend())
        b->close(iIndex);
}

bool CH341Set_D5_D0(ULONG iIndex, ULONG iSetDirOut, ULONG iSetDataOut)
{
    auto b = backend();
    return Outcome(b, b && b->setD5D0(iIndex, iSetDirOut, iSetDataOut));
}

bool CH341SetOutput(ULONG iIndex, ULONG iEnable, ULONG iSetDirOut, ULONG iSetDataOut)
{
    auto b = backend();
    return Outcome(b, b && b->setOutput(iIndex, iEnable, iSetDirOut, iSetDataOut));
}

bool CH341GetInput(ULONG iIndex, ULONG* iStatus)
{
    auto b = backend();
    return Outcome(b, b && iStatus && b->getInput(iIndex, *iStatus));
}

bool CH341SetStream(ULONG iIndex, ULONG iMode)
{
    auto b = backend();
    return Outcome(b, b && b->setStream(iIndex, iMode));
}

bool CH341BitStreamSPI(ULONG iIndex, ULONG iLength, void* ioBuffer)
{
    auto b = backend();
    return Outcome(b, b && ioBuffer && iLength <= kMaxBitStreamClocks &&
                          b->bitStreamSpi(iIndex, iLength, static_cast<uint8_t*>(ioBuffer)));
}

bool CH341BitStreamSPIKeeping(ULONG iIndex, ULONG iLength, void* ioBuffer, std::span<const ClockRun> keep)
{
    auto b = backend();
    return Outcome(b, b && ioBuffer && iLength <= kMaxBitStreamClocks &&
                          b->bitStreamSpiKeeping(iIndex, iLength, static_cast<uint8_t*>(ioBuffer), keep));
}

bool CH341BitStreamSPIUnsampled(ULONG iIndex, ULONG iLength, const void* buffer, std::span<const ClockRun> keep)
{
    auto b = backend();
    return Outcome(b, b && buffer && iLength <= kMaxBitStreamClocks &&
                          b->bitStreamSpiUnsampled(iIndex, iLength, static_cast<const uint8_t*>(buffer), keep));
}

double Ch341NowUs()
{
    auto b = backend();
    return b ? b->nowUs() : HostNowUs();
}

bool CH341StreamSPI4(ULONG iIndex, ULONG iChipSelect, ULONG iLength, void* ioBuffer)
{
    auto b = backend();
    return Outcome(b, b && ioBuffer && b->streamSpi4(iIndex, iChipSelect, iLength, static_cast<uint8_t*>(ioBuffer)));
}

bool CH341StreamSPI4Keeping(ULONG iIndex, ULONG iLength, void* ioBuffer, std::span<const ClockRun> keep,
                            std::span<const ULONG> breaks)
{
    auto b = backend();
    return Outcome(b, b && ioBuffer &&
                          b->streamSpi4Keeping(iIndex, iLength, static_cast<uint8_t*>(ioBuffer), keep, breaks));
}

} // namespace vendrix
