#pragma once
// A PSoC 1 as a programmer meets it on the ISSP wire: programming-mode entry
// by XRES or by power-up, 22-bit vectors on SCLK/SDATA, SRAM and registers,
// the SROM functions with their busy time, and flash with block protection.
// Flash and protection last as long as the object; resets and power cycles
// clear only SRAM and registers. The part has no lock of its own: the bridge
// it is attached to serialises the wire side; set it up and observe it while
// no bridge call is running.

#include "sim/busy_time.h"
#include "sim/flash_array.h"
#include "sim/protection.h"
#include "sim/register_file.h"
#include "sim/srom_busy_line.h"
#include "sim/srom_functions.h"
#include "sim/vector_framer.h"
#include "target/device_table.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrix::sim {

class SimulatedPsoc1 {
public:
    explicit SimulatedPsoc1(const DeviceInfo& part);
    // nullptr when the part number is not in the device table.
    static std::shared_ptr<SimulatedPsoc1> forPart(std::string_view partName);

    const DeviceInfo& part() const { return part_; }
    int blocksPerBank() const { return flash_.blocksPerBank(); }

    // flashSizeKB * 1024 bytes; byte n of block b of bank k at (k * blocksPerBank + b) * 64 + n.
    std::vector<uint8_t>& flash() { return flash_.bytes(); }
    const std::vector<uint8_t>& flash() const { return flash_.bytes(); }
    // `block` counts across banks, as in the flash layout above.
    Protection protection(int block) const { return flash_.protection(block); }
    void setProtection(int block, Protection p) { flash_.setProtection(block, p); }

    void setBusyTime(uint8_t function, BusyTime t) { busyTimes_[function] = t; }
    BusyTime busyTime(uint8_t function) const { return busyTimes_[function]; }
    // After power-up SDATA reads high for this many pin reads, then low: ready.
    void setPowerUpReadyReads(int reads) { readyReads_ = reads < 0 ? 0 : reads; }
    int powerUpReadyReads() const { return readyReads_; }

    // Faults. A refused call does not run and does not take the line;
    // blockOrTable, when given, narrows the refusal to that value of memory FA.
    void refuseSromCall(uint8_t function, std::optional<uint8_t> blockOrTable = {});
    // Table 0 then reports these two bytes as the silicon ID.
    void setSiliconIdOverride(uint8_t byte1, uint8_t byte2) { idOverride_ = {byte1, byte2}; }
    // Undoes refusals, the ID override and changed busy times.
    void clearFaults();

    // Observation, for tests and benchmarks.
    struct SromCall {
        uint8_t function;
        int bank;               // flash bank selected at the call
        uint8_t blockOrTable;   // memory FA at the call
        bool ran;
    };
    const std::vector<SromCall>& sromCalls() const { return sromCalls_; }
    void clearSromCalls() { sromCalls_.clear(); }
    bool inProgrammingMode() const { return mode_ == Mode::Programming; }
    bool sromFunctionRunning() const { return busyLine_.busy(); }
    uint8_t sram(uint8_t address) const { return sram_[address]; }

    // Wire side, used by the bridge the part is attached to. hostDrives and
    // hostLevel describe what the host puts on SDATA; the results are the
    // SDATA level in that clock or read (the part's drive wins, else the
    // host's, else its pull-down).
    void setSupply(bool on);
    void setXres(bool high);            // high: held in reset
    void beginBridgeCall();             // a USB round trip starts (about 1 ms)
    void letTimePass();                 // a long idle: any entry window closes
    bool clock(bool hostDrives, bool hostLevel);
    bool readPin(bool hostDrives, bool hostLevel);

private:
    enum class Mode {
        Unpowered,
        HeldInReset,
        StartingUp,           // powered up, counting pin reads until ready
        AwaitingFirstClock,   // XRES just fell: clocks must follow in this bridge call
        RunningFirmware,      // entry window missed: deaf to ISSP until reset or power cycle
        Programming,
    };

    static constexpr int kDefaultPowerUpReadyReads = 3;
    // Pin reads after the first one that can see the ready level during which
    // clocks may still start programming mode (about 3 ms).
    static constexpr int kReadyWindowReads = 3;

    bool startupDone() const { return powerUpReads_ >= readyReads_; }
    bool startupRead(bool hostLine);
    bool programmingClock(bool hostLine);
    std::optional<bool> answerBit() const;
    void hear(bool bit);
    void prepareAnswer();
    void carryOut(const IsspVector& v);
    void callSrom(uint8_t function);
    bool isRefused(const SromCall& call) const;
    int flashBank() const;
    void forgetVolatileState();
    void restoreDefaultBusyTimes();

    DeviceInfo part_;
    FlashArray flash_;
    std::array<BusyTime, 256> busyTimes_{};
    int readyReads_ = kDefaultPowerUpReadyReads;

    std::vector<std::pair<uint8_t, std::optional<uint8_t>>> refusals_;
    std::optional<std::pair<uint8_t, uint8_t>> idOverride_;
    std::vector<SromCall> sromCalls_;

    Mode mode_ = Mode::Unpowered;
    bool xresHigh_ = false;
    int powerUpReads_ = 0;

    Sram sram_{};
    RegisterFile registers_;
    VectorFramer framer_;
    bool answering_ = false;
    uint8_t answer_ = 0;
    SromBusyLine busyLine_;
};

} // namespace vendrix::sim
