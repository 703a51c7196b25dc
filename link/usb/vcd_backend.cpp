// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/vcd_backend.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace vendrix {
namespace {

// CH341SetOutput's enable bits.
constexpr ULONG kEnableDataLow = 0x01;      // data bits 7..0 valid
constexpr ULONG kEnableDirectionLow = 0x02; // direction bits 7..0 valid
constexpr ULONG kStreamMsbFirst = 0x80;

VcdHeader DumpHeader(const std::string& version)
{
    VcdHeader header;
    header.signals = {"sclk", "sdata", "xres", "sdata_in"}; // in WireSignal order
    header.tickNs = VcdBackend::kTickNs;
    header.version = version;
    header.comment = "The ISSP wire of a CH341A bridge. sclk: SCLK on D3. sdata: SDATA as the host drives it on D5\n"
                     "(z: released). xres: D0, the part's XRES or, in power-on mode, its supply switch (high:\n"
                     "off). sdata_in: SDATA as the bridge sampled it on D7. Within a bridge call the steps follow\n"
                     "the bridge timing model; calls are placed by the board's clock (a simulated board's own time).";
    return header;
}

} // namespace

VcdBackend::VcdBackend(std::shared_ptr<Ch341Backend> inner, std::shared_ptr<std::ostream> out,
                       const std::string& version, const BridgeTiming& timing)
    : inner_(std::move(inner)), out_(std::move(out)), writer_(*out_, DumpHeader(version)), timing_(timing)
{
}

VcdBackend::~VcdBackend() { writer_.end(tickAt(wireFreeUs_)); }

uint64_t VcdBackend::tickAt(double us) const
{
    const double fromOrigin = us - originUs_.value_or(us);
    return static_cast<uint64_t>(std::llround(std::max(0.0, fromOrigin) * 1000.0 / kTickNs));
}

void VcdBackend::record(double startedUs, const CallSteps& call)
{
    const double endedUs = inner_->nowUs();
    if (!originUs_)
        originUs_ = startedUs;
    const double startUs = std::max({endedUs - call.lengthUs, startedUs, wireFreeUs_});
    for (const PinStep& step : call.steps)
        writer_.set(tickAt(startUs + step.atUs), static_cast<size_t>(step.signal), step.level);
    wireFreeUs_ = startUs + call.lengthUs;
}

OpenResult VcdBackend::open()
{
    std::lock_guard lock(mutex_);
    const double startedUs = inner_->nowUs();
    OpenResult result = inner_->open();
    if (result.ok && !originUs_) {
        originUs_ = startedUs;
        wireFreeUs_ = startedUs;
    }
    return result;
}

void VcdBackend::close()
{
    std::lock_guard lock(mutex_);
    inner_->close();
    out_->flush();
}

bool VcdBackend::setD5D0(ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->setD5D0(dirOut, dataOut);
    if (ok)
        record(startedUs, SetPinsSteps(pins_, static_cast<uint8_t>(dirOut), static_cast<uint8_t>(dataOut)));
    return ok;
}

bool VcdBackend::setOutput(ULONG enable, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->setOutput(enable, dirOut, dataOut);
    if (ok) {
        const auto outputs = static_cast<uint8_t>((enable & kEnableDirectionLow) ? dirOut : pins_.outputs);
        const auto levels = static_cast<uint8_t>((enable & kEnableDataLow) ? dataOut : pins_.levels);
        record(startedUs, SetPinsSteps(pins_, outputs, levels));
    }
    return ok;
}

bool VcdBackend::getInput(ULONG& status)
{
    std::lock_guard lock(mutex_);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->getInput(status);
    if (ok)
        record(startedUs, PinReadSteps(status));
    return ok;
}

bool VcdBackend::setStream(ULONG mode)
{
    std::lock_guard lock(mutex_);
    const bool ok = inner_->setStream(mode);
    if (ok)
        pins_.msbFirst = (mode & kStreamMsbFirst) != 0;
    return ok;
}

bool VcdBackend::bitStreamSpi(ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->bitStreamSpi(length, buffer);
    if (ok)
        record(startedUs, BitStreamSteps(pins_, sent.data(), buffer, length, timing_));
    return ok;
}

bool VcdBackend::bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->bitStreamSpiKeeping(length, buffer, keep);
    if (ok)
        record(startedUs, BitStreamSteps(pins_, sent.data(), buffer, length, timing_));
    return ok;
}

bool VcdBackend::bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->bitStreamSpiUnsampled(length, buffer, keep);
    if (ok)
        record(startedUs, BitStreamSteps(pins_, buffer, nullptr, length, timing_));
    return ok;
}

bool VcdBackend::streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->streamSpi4(chipSelect, length, buffer);
    if (ok)
        record(startedUs, SpiStreamSteps(pins_, sent.data(), buffer, length, chipSelect, timing_));
    return ok;
}

bool VcdBackend::streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                                   std::span<const ULONG> breaks)
{
    std::lock_guard lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    const double startedUs = inner_->nowUs();
    const bool ok = inner_->streamSpi4Keeping(length, buffer, keep, breaks);
    if (ok)
        record(startedUs, SpiStreamSteps(pins_, sent.data(), buffer, length, 0, timing_));
    return ok;
}

} // namespace vendrix
