// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/call_pin_steps.h"

namespace vendrix {
namespace {

constexpr uint8_t kSettablePins = 0x3F; // D6 and D7 are inputs only
constexpr uint32_t kChipSelectEnable = 0x80;
constexpr uint32_t kChipSelectPinMask = 0x03;

WireLevel PinLevel(const HostPins& pins, uint8_t pin)
{
    if (!(pins.outputs & pin))
        return WireLevel::Released;
    return LevelOf((pins.levels & pin) != 0);
}

// Every host-driven line as `pins` has it, at one moment.
void AddHostLines(CallSteps& call, double atUs, const HostPins& pins)
{
    call.steps.push_back({atUs, WireSignal::Sclk, PinLevel(pins, kPinD3)});
    call.steps.push_back({atUs, WireSignal::Sdata, PinLevel(pins, kPinD5)});
    call.steps.push_back({atUs, WireSignal::Xres, PinLevel(pins, kPinD0)});
}

void SetLevel(HostPins& pins, uint8_t pin, bool high)
{
    pins.levels = static_cast<uint8_t>(high ? pins.levels | pin : pins.levels & ~pin);
}

} // namespace

CallSteps SetPinsSteps(HostPins& pins, uint8_t outputs, uint8_t levels)
{
    pins.outputs = outputs & kSettablePins;
    pins.levels = levels & kSettablePins;
    CallSteps call;
    AddHostLines(call, 0.0, pins);
    return call;
}

CallSteps PinReadSteps(uint32_t status)
{
    CallSteps call;
    call.steps.push_back({0.0, WireSignal::SdataIn, LevelOf((status & kPinD7) != 0)});
    return call;
}

CallSteps BitStreamSteps(HostPins& pins, const uint8_t* sent, const uint8_t* sampled, size_t count,
                         const BridgeTiming& timing)
{
    CallSteps call;
    if (count == 0)
        return call;
    const double step = timing.uioInstructionUs;
    const double clock = timing.bitClockUs();
    // The direction step: D0 and D3 driven, D5 too unless the first clock
    // releases it; SCLK low.
    pins.outputs |= kPinD0 | kPinD3 | ((sent[0] & kStreamReleaseSdata) ? 0 : kPinD5);
    SetLevel(pins, kPinD3, false);
    AddHostLines(call, 0.0, pins);
    for (size_t i = 0; i < count; ++i) {
        const double start = step + static_cast<double>(i) * clock;
        // SCLK falls first; SDATA and XRES change while it is low.
        call.steps.push_back({start, WireSignal::Sclk, WireLevel::Low});
        if (sent[i] & kStreamReleaseSdata) {
            pins.outputs &= static_cast<uint8_t>(~kPinD5);
        } else {
            pins.outputs |= kPinD5;
            SetLevel(pins, kPinD5, sent[i] & kPinD5);
        }
        SetLevel(pins, kPinD0, sent[i] & kPinD0);
        const double change = start + step / 2;
        call.steps.push_back({change, WireSignal::Sdata, PinLevel(pins, kPinD5)});
        call.steps.push_back({change, WireSignal::Xres, PinLevel(pins, kPinD0)});
        call.steps.push_back({start + step, WireSignal::Sclk, WireLevel::High});
        if (sampled)
            call.steps.push_back({start + 2 * step, WireSignal::SdataIn, LevelOf((sampled[i] & kPinD7) != 0)});
    }
    const double last = step + static_cast<double>(count) * clock;
    call.steps.push_back({last, WireSignal::Sclk, WireLevel::Low});
    call.lengthUs = last + step;
    return call;
}

CallSteps SpiStreamSteps(HostPins& pins, const uint8_t* sent, const uint8_t* sampled, size_t count, uint32_t chipSelect,
                         const BridgeTiming& timing)
{
    CallSteps call;
    const bool selectsD0 = (chipSelect & kChipSelectEnable) && (chipSelect & kChipSelectPinMask) == 0;
    pins.outputs |= kPinD3 | kPinD5 | (selectsD0 ? kPinD0 : 0);
    SetLevel(pins, kPinD3, false);
    if (selectsD0)
        SetLevel(pins, kPinD0, false);
    AddHostLines(call, 0.0, pins);
    const double clock = timing.spiByteUs / 8.0;
    for (size_t i = 0; i < count; ++i) {
        for (int k = 0; k < 8; ++k) {
            const int bit = pins.msbFirst ? 7 - k : k;
            const double start = (static_cast<double>(i) * 8 + k) * clock;
            SetLevel(pins, kPinD5, (sent[i] >> bit) & 1u);
            call.steps.push_back({start + clock / 4, WireSignal::Sdata, PinLevel(pins, kPinD5)});
            call.steps.push_back({start + clock / 2, WireSignal::Sclk, WireLevel::High});
            call.steps.push_back({start + clock / 2, WireSignal::SdataIn, LevelOf((sampled[i] >> bit) & 1u)});
            call.steps.push_back({start + clock, WireSignal::Sclk, WireLevel::Low});
        }
    }
    call.lengthUs = static_cast<double>(count) * timing.spiByteUs;
    if (selectsD0) {
        SetLevel(pins, kPinD0, true);
        call.steps.push_back({call.lengthUs, WireSignal::Xres, WireLevel::High});
    }
    return call;
}

} // namespace vendrix
