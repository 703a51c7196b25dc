// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PSoC 1 as a programmer meets it on the ISSP wire, held to the vendor's
// public ISSP programming documents: programming-mode entry by XRES or by power-up
// within the documented windows, 22-bit vectors on SCLK/SDATA, SRAM and
// registers (with the two instructions the trim strings run), the SROM
// functions with their busy time in microseconds and the 40 zero clocks they
// need afterwards, and flash with block protection. Flash writes that get
// another CLOCK, DELAY or trim than documented still store their data but are
// marked as undocumented writes.
//
// Time passes only when the board tells it to (passTime): the bridge model
// places every clock and pin read in time. Flash and protection last as long
// as the object; resets and power cycles clear only SRAM and registers. The
// part has no lock of its own: the bridge it is attached to serialises the
// wire side; set it up and observe it while no bridge call is running.

#include "sim/psoc1/busy_time.h"
#include "sim/psoc1/flash_array.h"
#include "sim/psoc1/protection.h"
#include "sim/psoc1/register_file.h"
#include "sim/psoc1/srom_busy_line.h"
#include "sim/psoc1/srom_functions.h"
#include "sim/psoc1/vector_framer.h"
#include "target/device_table.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrix::sim {

enum class SupplyVoltage { V5, V3_3 };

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

    // The supply the part runs at decides which trims Initialize-3 must copy
    // (default 5 V).
    void setSupplyVoltage(SupplyVoltage v) { supply_ = v; }
    SupplyVoltage supplyVoltage() const { return supply_; }

    // Busy times: each call takes a time from its function's range
    // (DocumentedBusyRange), placed by the busy end; a pinned function always
    // takes its pinned time. The same seed gives the same times.
    void setBusyEnd(BusyEnd end) { busyEnd_ = end; }
    BusyEnd busyEnd() const { return busyEnd_; }
    void seedBusyTimes(uint32_t seed) { random_.seed(seed); }
    void setBusyTime(uint8_t function, BusyTime t) { pinnedBusy_[function] = t; }

    // Power-up: SDATA is low, driven high riseUs after the supply comes up and
    // released readyUs after it (the part is ready); clocks must then start
    // within 3 ms.
    void setPowerUpTiming(double riseUs, double readyUs);

    // Faults. A refused call does not run and does not take the line;
    // blockOrTable, when given, narrows the refusal to that value of memory FA.
    void refuseSromCall(uint8_t function, std::optional<uint8_t> blockOrTable = {});
    // The call runs and takes the line as usual but changes nothing and leaves
    // this return code at SRAM F8.
    void failSromCall(uint8_t function, uint8_t returnCode, std::optional<uint8_t> blockOrTable = {});
    // Table 0 then reports these two bytes as the silicon ID.
    void setSiliconIdOverride(uint8_t byte1, uint8_t byte2) { idOverride_ = {byte1, byte2}; }
    // A part on a supply whose oscillator, trimmed for the other supply, runs
    // too far off: once Initialize-3 has copied the other supply's trims, its
    // SROM calls do not run.
    void setFailsWithOtherSupplyTrims(bool fails) { failsWithOtherTrims_ = fails; }
    // A noisy SDATA line: the level the host sees at one moment is the
    // other one. `when` is asked at every clock and pin read; the first
    // moment it picks is flipped for the host alone (the part hears its own
    // drive), once.
    struct LineMoment {
        bool pinRead = false;            // a pin read, not a clock
        bool holdsLineHigh = false;      // an SROM function holds the line
        std::optional<uint8_t> running;  // the SROM function under way
        std::optional<uint8_t> readFrom; // a read vector's address, while the part answers it
        int answerBit = -1;              // its data bit, 0 = most significant
        bool level = false;              // what the host would see
    };
    void glitchOnce(std::function<bool(const LineMoment&)> when) { glitch_ = std::move(when); }
    bool glitchDone() const { return !glitch_ && glitched_; }
    // Undoes refusals, failures, the ID override, pinned busy times and a glitch.
    void clearFaults();

    // Flash changed with another CLOCK, DELAY or trim than documented (the
    // cells may verify now and lose their charge early); kept until cleared.
    struct UndocumentedWrite {
        uint8_t function;
        int bank;        // -1: every bank (EraseAll)
        int blockInBank; // -1: the whole bank
        std::string reason;
    };
    const std::vector<UndocumentedWrite>& undocumentedWrites() const { return marks_; }
    bool writtenUndocumented(int block) const;
    void clearUndocumentedWrites() { marks_.clear(); }
    // Flash calls a reset or power loss cut short: the blocks the call had
    // not reached yet keep what they held before it (an EraseAll stopped
    // half way leaves half the flash as it was).
    int flashCallsCutShort() const { return flashCallsCutShort_; }
    // 1 bits sent after an SROM function ended but before 40 zero clocks:
    // the vectors they began were not seen.
    int bitsLostAfterBusy() const { return busyLine_.bitsLost(); }
    // Rising SCLK edges in the very step that changed SDATA: the part may
    // take the old bit or the new one (the host must set data, then clock).
    void noteSdataChangedWithRisingClock() { ++dataWithClock_; }
    int sdataChangesWithRisingClock() const { return dataWithClock_; }
    void forgetSdataChangesWithRisingClock() { dataWithClock_ = 0; }
    void forgetBitsLostAfterBusy() { busyLine_.forgetBitsLost(); }
    // Falling SCLK edges in the very step that changed SDATA: the part samples
    // there and needs the bit held after the edge (change data only while
    // SCLK is low and stays low).
    void noteSdataChangedWithFallingClock() { ++dataWithFall_; }
    int sdataChangesWithFallingClock() const { return dataWithFall_; }
    // 1 bits clocked while an SROM function ran: a vector sent to a busy part.
    int bitsWhileBusy() const { return busyLine_.bitsWhileBusy(); }
    // Entries by XRES whose reset pulse was shorter than the documented 10 us
    // (a line let go by an unplugged bridge is no entry).
    int shortResetPulses() const { return shortResetPulses_; }
    // A part that wants `clocks` zero clocks after a read vector before the
    // next vector (0: none, as documented); a 1 bit sooner is not heard.
    void setZeroClocksAfterRead(int clocks) { zeroClocksAfterRead_ = clocks; }
    int bitsLostAfterRead() const { return bitsLostAfterRead_; }
    // A part that takes SDATA a little after SCLK falls, as real silicon may:
    // a bit changed in the step that lowered SCLK is heard as the new one.
    // Only the pin model's separate rising and falling steps show the
    // difference (clockRising, clockFalling).
    void setSamplesAfterFallingEdge(bool late) { samplesLate_ = late; }
    bool samplesAfterFallingEdge() const { return samplesLate_; }
    // Every wire rule the host broke so far, one phrase each ("" when none):
    // what a test of any command checks last.
    std::string wireViolations() const;
    void forgetWireViolations();

    // Observation, for tests and benchmarks.
    struct SromCall {
        uint8_t function;
        int bank;             // flash bank selected at the call
        uint8_t blockOrTable; // memory FA at the call
        bool ran;
        double busyUs = 0.0; // how long it kept the part busy
    };
    const std::vector<SromCall>& sromCalls() const { return sromCalls_; }
    void clearSromCalls() { sromCalls_.clear(); }
    bool inProgrammingMode() const { return mode_ == Mode::Programming; }
    bool sromFunctionRunning() const { return busyLine_.busy(nowUs_); }
    uint8_t sram(uint8_t address) const { return sram_[address]; }
    uint8_t bank1Register(uint8_t address) const { return registers_.readBank(1, address); }
    double nowUs() const { return nowUs_; }

    // Wire side, used by the board the part is wired to. hostDrives and
    // hostLevel describe what the host puts on SDATA; the results are the
    // SDATA level in that clock or read (the part's drive wins, else the
    // host's, else its pull-down).
    void passTime(double us);
    void setSupply(bool on);
    void setXres(bool high); // high: held in reset
    bool clock(bool hostDrives, bool hostLevel);
    bool readPin(bool hostDrives, bool hostLevel);
    // A clock in two steps, for a part that samples after the falling edge:
    // the level while SCLK is high, then the bit heard as SCLK falls.
    bool clockRising(bool hostDrives, bool hostLevel);
    void clockFalling(bool hostDrives, bool hostLevel);

    // Documented entry windows.
    static constexpr double kXresEntryWindowUs = 125.0; // for the first kXresEntryClocks clocks
    static constexpr int kXresEntryClocks = 9;          // counted from the vector's first 1
    static constexpr double kXresPulseUs = 10.0;
    static constexpr double kPowerUpEntryWindowUs = 3000.0;

private:
    enum class Mode {
        Unpowered,
        HeldInReset,
        StartingUp,      // powered up, not ready yet, or ready and waiting for clocks
        Entering,        // XRES fell: the first clocks must come in time
        RunningFirmware, // entry window missed: deaf to ISSP until reset or power cycle
        Programming,
    };

    struct Failure {
        uint8_t function;
        std::optional<uint8_t> blockOrTable;
        uint8_t returnCode;
    };

    void closeMissedWindows();
    bool startupLevel(bool hostLine) const;
    bool wireClock(bool hostLine);
    bool levelInClock(bool hostLine) const;
    bool wirePinRead(bool hostLine);
    bool seenByHost(bool level, bool pinRead);
    bool programmingClock(bool hostLine);
    std::optional<bool> answerBit() const;
    void hear(bool bit);
    void prepareAnswer();
    void carryOut(const IsspVector& v);
    void execute();
    void callSrom(uint8_t function);
    bool matches(uint8_t function, std::optional<uint8_t> blockOrTable, const SromCall& call) const;
    const Failure* failureFor(const SromCall& call) const;
    void markIfUndocumented(const SromCall& call);
    std::string trimViolation() const;
    bool trimmedForOtherSupply() const;
    double pick(BusyRange range);
    int flashBank() const;
    void forgetVolatileState();
    void cutShortFlashCall();

    DeviceInfo part_;
    FlashArray flash_;
    SupplyVoltage supply_ = SupplyVoltage::V5;
    BusyEnd busyEnd_ = BusyEnd::Anywhere;
    std::array<std::optional<BusyTime>, 256> pinnedBusy_{};
    std::mt19937 random_;
    double riseUs_ = 100.0;
    double readyUs_ = 5000.0;

    std::vector<std::pair<uint8_t, std::optional<uint8_t>>> refusals_;
    std::vector<Failure> failures_;
    std::optional<std::pair<uint8_t, uint8_t>> idOverride_;
    bool failsWithOtherTrims_ = false;
    std::vector<SromCall> sromCalls_;
    std::vector<UndocumentedWrite> marks_;

    double nowUs_ = 0.0;
    Mode mode_ = Mode::Unpowered;
    bool xresHigh_ = false;
    double supplyOnUs_ = 0.0;
    double xresFellUs_ = 0.0;
    double xresRoseUs_ = 0.0;
    int entryClocks_ = 0;
    int shortResetPulses_ = 0;
    bool shortPulse_ = false; // the last XRES pulse was shorter than kXresPulseUs

    Sram sram_{};
    RegisterFile registers_;
    VectorFramer framer_;
    bool answering_ = false;
    uint8_t answer_ = 0;
    SromBusyLine busyLine_;
    int dataWithClock_ = 0;
    int dataWithFall_ = 0;
    bool samplesLate_ = false;
    int zeroClocksAfterRead_ = 0;
    int readSettleClocks_ = 0; // zero clocks the part still wants after a read
    int bitsLostAfterRead_ = 0;
    std::optional<FlashArray> flashBeforeCall_; // while a flash call runs
    double flashCallStartUs_ = 0.0;
    double flashCallBusyUs_ = 0.0;
    int flashCallsCutShort_ = 0;
    std::function<bool(const LineMoment&)> glitch_;
    bool glitched_ = false;
};

} // namespace vendrix::sim
