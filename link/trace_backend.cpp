// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/trace_backend.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace vendrix {
namespace {

std::string Hex(ULONG value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, static_cast<unsigned long>(value));
    return text;
}

const char* Verdict(bool ok) { return ok ? "ok" : "FAILED"; }

// One character per clock: the chosen bit of every byte.
std::string BitRow(const uint8_t* bytes, ULONG length, uint8_t mask)
{
    std::string row;
    row.reserve(length);
    for (ULONG i = 0; i < length; ++i)
        row += (bytes[i] & mask) ? '1' : '0';
    return row;
}

void WriteHexBytes(std::ostream& out, const char* label, const uint8_t* bytes, ULONG length)
{
    static const char* digits = "0123456789ABCDEF";
    for (ULONG i = 0; i < length; i += 32) {
        out << "    " << (i == 0 ? label : "   ") << ' ';
        for (ULONG j = i; j < length && j < i + 32; ++j)
            out << digits[bytes[j] >> 4] << digits[bytes[j] & 0xF] << ' ';
        out << '\n';
    }
}

} // namespace

TracingBackend::TracingBackend(std::shared_ptr<Ch341Backend> inner, std::ostream& out)
    : inner_(std::move(inner)), out_(out)
{
}

void TracingBackend::begin(const char* call) { out_ << '#' << ++callNumber_ << ' ' << call; }

OpenResult TracingBackend::open()
{
    std::lock_guard lock(mutex_);
    OpenResult r = inner_->open();
    begin("CH341OpenDevice");
    out_ << "() -> " << (r.ok ? std::string("0") : "-1 (" + r.reason + ")") << '\n';
    return r;
}

void TracingBackend::close()
{
    std::lock_guard lock(mutex_);
    inner_->close();
    begin("CH341CloseDevice");
    out_ << "()\n";
}

bool TracingBackend::setD5D0(ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    const bool ok = inner_->setD5D0(dirOut, dataOut);
    begin("CH341Set_D5_D0");
    out_ << '(' << Hex(dirOut, 2) << ", " << Hex(dataOut, 2) << ") -> " << Verdict(ok) << '\n';
    return ok;
}

bool TracingBackend::setOutput(ULONG enable, ULONG dirOut, ULONG dataOut)
{
    std::lock_guard lock(mutex_);
    const bool ok = inner_->setOutput(enable, dirOut, dataOut);
    begin("CH341SetOutput");
    out_ << '(' << Hex(enable, 2) << ", " << Hex(dirOut, 2) << ", " << Hex(dataOut, 2) << ") -> " << Verdict(ok)
         << '\n';
    return ok;
}

bool TracingBackend::getInput(ULONG& status)
{
    std::lock_guard lock(mutex_);
    const bool ok = inner_->getInput(status);
    begin("CH341GetInput");
    out_ << "() -> " << Verdict(ok);
    if (ok)
        out_ << ", status " << Hex(status, 8) << " (SDATA " << ((status >> 7) & 1) << ", SCLK " << ((status >> 3) & 1)
             << ", D0 " << (status & 1) << ')';
    out_ << '\n';
    return ok;
}

bool TracingBackend::setStream(ULONG mode)
{
    std::lock_guard lock(mutex_);
    const bool ok = inner_->setStream(mode);
    begin("CH341SetStream");
    out_ << '(' << Hex(mode, 2) << ") -> " << Verdict(ok) << '\n';
    return ok;
}

bool TracingBackend::bitStreamSpi(ULONG length, uint8_t* buffer) { return bitStreamSpiKeeping(length, buffer, {}); }

bool TracingBackend::bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    const std::string d5 = BitRow(buffer, length, 0x20);
    const std::string d0 = BitRow(buffer, length, 0x01);
    const bool ok = inner_->bitStreamSpiKeeping(length, buffer, keep);
    begin("CH341BitStreamSPI");
    out_ << '(' << length << " clocks) -> " << Verdict(ok) << '\n';
    out_ << "    D5 out: " << d5 << '\n';
    if (d0.find('1') != std::string::npos)
        out_ << "    D0 out: " << d0 << '\n';
    out_ << "    D7 in:  " << BitRow(buffer, length, 0x80) << '\n';
    return ok;
}

bool TracingBackend::bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep)
{
    std::lock_guard lock(mutex_);
    const bool ok = inner_->bitStreamSpiUnsampled(length, buffer, keep);
    begin("CH341BitStreamSPI");
    out_ << '(' << length << " clocks, samples not read) -> " << Verdict(ok) << '\n';
    out_ << "    D5 out: " << BitRow(buffer, length, 0x20) << '\n';
    const std::string d0 = BitRow(buffer, length, 0x01);
    if (d0.find('1') != std::string::npos)
        out_ << "    D0 out: " << d0 << '\n';
    return ok;
}

bool TracingBackend::streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    std::lock_guard lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    const bool ok = inner_->streamSpi4(chipSelect, length, buffer);
    writeStreamSpi4(chipSelect, length, sent, buffer, ok);
    return ok;
}

bool TracingBackend::streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                                       std::span<const ULONG> breaks)
{
    std::lock_guard lock(mutex_);
    const std::vector<uint8_t> sent(buffer, buffer + length);
    const bool ok = inner_->streamSpi4Keeping(length, buffer, keep, breaks);
    writeStreamSpi4(0, length, sent, buffer, ok);
    return ok;
}

void TracingBackend::writeStreamSpi4(ULONG chipSelect, ULONG length, const std::vector<uint8_t>& sent,
                                     const uint8_t* buffer, bool ok)
{
    begin("CH341StreamSPI4");
    out_ << '(' << chipSelect << ", " << length << " bytes) -> " << Verdict(ok) << '\n';
    WriteHexBytes(out_, "out:", sent.data(), length);
    WriteHexBytes(out_, "in: ", buffer, length);
}

} // namespace vendrix
