// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A back end that passes every bridge call on and writes the ISSP lines it
// moved as a Value Change Dump (vcd_writer.h): sclk, sdata (as the host
// drives it, z when released), xres (D0) and sdata_in (as the bridge sampled
// D7). The names and their order are the channels of the ISSP decoder for
// sigrok.
//
// Time: a call's steps are laid out by the bridge timing model
// (call_pin_steps.h) and end when the call returns on the inner back end's
// clock, so a simulated board's dump shows its own modelled time, and a real
// board's the host's clock between calls. A call never starts before the one
// before it ended: a transfer that returns before the bridge has clocked it
// (CH341BitStreamSPIUnsampled) pushes the next one back.

#include "link/ch341.h"
#include "link/usb/bridge_timing.h"
#include "link/usb/call_pin_steps.h"
#include "link/vcd_writer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vendrix {

class VcdBackend : public Ch341Backend {
public:
    static constexpr unsigned kTickNs = 100;

    // `version` names the program in the dump's header.
    VcdBackend(std::shared_ptr<Ch341Backend> inner, std::shared_ptr<std::ostream> out, const std::string& version,
               const BridgeTiming& timing = BridgeTiming::RealBoard());
    // Ends the dump after the last call's activity.
    ~VcdBackend() override;
    VcdBackend(const VcdBackend&) = delete;
    VcdBackend& operator=(const VcdBackend&) = delete;

    OpenResult open() override;
    void close() override;
    bool setD5D0(ULONG dirOut, ULONG dataOut) override;
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override;
    bool getInput(ULONG& status) override;
    bool setStream(ULONG mode) override;
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override;
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override;
    bool bitStreamSpiKeeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep) override;
    bool bitStreamSpiUnsampled(ULONG length, const uint8_t* buffer, std::span<const ClockRun> keep) override;
    bool streamSpi4Keeping(ULONG length, uint8_t* buffer, std::span<const ClockRun> keep,
                           std::span<const ULONG> breaks) override;
    double nowUs() override { return inner_->nowUs(); }
    BridgeError lastFailure() const override { return inner_->lastFailure(); }

private:
    // Writes a call's steps; `startedUs` is the clock when it was made.
    void record(double startedUs, const CallSteps& call);
    uint64_t tickAt(double us) const;

    std::shared_ptr<Ch341Backend> inner_;
    std::shared_ptr<std::ostream> out_;
    VcdWriter writer_;
    BridgeTiming timing_;
    HostPins pins_;
    std::mutex mutex_;
    std::optional<double> originUs_; // the clock at the first open: the dump's time 0
    double wireFreeUs_ = 0.0;        // when the last call's activity ended
};

} // namespace vendrix
