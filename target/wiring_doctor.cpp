// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/wiring_doctor.h"

#include "image/image.h"
#include "link/ch341.h"
#include "issp/packed_transfer.h"
#include "target/block_read.h"
#include "target/block_steps.h"
#include "target/bridge_check.h"
#include "target/device_table.h"
#include "target/programmer.h"
#include "target/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace vendrix {
namespace {

using State = DoctorStep::State;

constexpr ULONG kOnlyD0 = 1; // CH341SetOutput: D0 the only output
constexpr ULONG kOutputEnable = 0x1F;
constexpr int kPowerUpReads = 100;
constexpr int kSupplyOffReads = 10; // let the target's supply fall

std::string Hex2(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", v & 0xFFu);
    return text;
}

bool ReadD7(Ch341Bridge& bridge)
{
    ULONG status = 0;
    bridge.CH341GetInput(&status);
    return (status & kPinD7) != 0;
}

// SDATA as D7 reads it with D3 and D5 released, with D5 driving it high and
// with D5 driving it low; D0 stays at d0.
struct PinProbe {
    bool released = false;
    bool drivenHigh = false;
    bool drivenLow = false;
};

PinProbe ProbePins(Ch341Bridge& bridge, ULONG d0)
{
    PinProbe p;
    bridge.CH341SetOutput(kOutputEnable, kOnlyD0, d0);
    p.released = ReadD7(bridge);
    bridge.CH341Set_D5_D0(kPinD5 | kPinD0, kPinD5 | d0);
    p.drivenHigh = ReadD7(bridge);
    bridge.CH341Set_D5_D0(kPinD5 | kPinD0, d0);
    p.drivenLow = ReadD7(bridge);
    bridge.CH341SetOutput(kOutputEnable, kOnlyD0, d0);
    return p;
}

// Power-on mode: the supply off, then on with the lines released; the part
// should drive SDATA high and then let it fall when it is ready.
struct PowerUpProbe {
    bool sdataRose = false;
    bool sdataFell = false;
    bool d3Rose = false; // the pulse came on SCLK's wire
    int readsToReady = 0;
};

PowerUpProbe ProbePowerUp(Ch341Bridge& bridge)
{
    PowerUpProbe p;
    bridge.CH341SetOutput(kOutputEnable, kOnlyD0, 1);
    for (int i = 0; i < kSupplyOffReads; ++i)
        ReadD7(bridge);
    bridge.CH341SetOutput(kOutputEnable, kOnlyD0, 0);
    for (int i = 1; i <= kPowerUpReads && !p.sdataFell; ++i) {
        ULONG status = 0;
        bridge.CH341GetInput(&status);
        p.d3Rose |= (status & kPinD3) != 0;
        if (status & kPinD7) {
            p.sdataRose = true;
        } else if (p.sdataRose) {
            p.sdataFell = true;
            p.readsToReady = i;
        }
    }
    return p;
}

// After Initialize-1 got no answer: the rest of entry sent blind, and the ID
// read with D5 high in the answer bits. A part that is in programming mode
// but loses every high bit to D5's low still shows its ID this way.
std::pair<uint8_t, uint8_t> BlindIdWithD5High(IsspEngine& engine, bool supply3V3)
{
    engine.SendPolledVector(INITIALIZE_2, 40);
    engine.SendVector(supply3V3 ? INITIALIZE_3_COMMON : INITIALIZE_3_BANDGAP_5V);
    engine.SendVector(supply3V3 ? INITIALIZE_3_3V3 : INITIALIZE_3_5V);
    engine.SendPolledVector(ID_SETUP, 20);
    engine.LoadVector(READ_ID_WORD);
    engine.PatchField(kFirstReadField, 8, 0xFF);
    engine.PatchField(kSecondReadField, 8, 0xFF);
    engine.SendStream(static_cast<int>(READ_ID_WORD.size()));
    return {static_cast<uint8_t>(engine.ReadField(kFirstReadField, 8)),
            static_cast<uint8_t>(engine.ReadField(kSecondReadField, 8))};
}

// The ID read again on the wire the commands use.
std::pair<uint8_t, uint8_t> ReadIdAgain(IsspEngine& engine)
{
    engine.LoadVector(READ_ID_WORD);
    engine.SendVectors();
    return {static_cast<uint8_t>(engine.ReadField(kFirstReadField, 8)),
            static_cast<uint8_t>(engine.ReadField(kSecondReadField, 8))};
}

// Block 0 of bank 0, read by the read command's own block read (ReadBlocks):
// a doctor that passes has walked the path `read` and `verify` take.
std::optional<std::string> ReadBlockZero(IsspEngine& engine)
{
    const std::vector<BatchedRead> reads = ReadBlocks(engine, 0, 1, kReadCompletionLimitUs);
    if (engine.TransferFailed() || reads.size() != 1 || !reads[0].tookLine || !reads[0].ended)
        return std::nullopt;
    const FetchedBlock& fetched = reads[0].fetched;
    if (fetched.returnCode == kReturnProtected)
        return std::string("read-protected (the read ran and said so)");
    if (fetched.returnCode != kReturnOk)
        return std::nullopt;
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += (i ? " " : "") + Hex2(fetched.data[i]);
    return "read, starting " + bytes;
}

// Keeps the status box's first line: the checksum command's answer.
class FirstLineSink : public NullStatusSink {
public:
    void setStatus(const std::string& text) override { first = text; }
    std::string first;
};

class Doctor {
public:
    Doctor(Ch341Bridge& bridge, const TargetSettings& settings, UsbTransport* usb, size_t index)
        : bridge_(bridge), settings_(settings), usb_(usb), index_(index), programmer_(bridge, sink_)
    {
        programmer_.settings = settings;
        programmer_.settings.listingHex = true;
    }

    DoctorReport run();

private:
    void step(State state, std::string name, std::string detail)
    {
        report_.steps.push_back({state, std::move(name), std::move(detail)});
    }
    static State Verdict(bool ok) { return ok ? State::Passed : State::Failed; }
    void checkPins();
    void checkPowerUp();
    bool checkEntry();
    bool checkSiliconId();
    void checkBlockZero();
    void checkWires();
    // The finding when one wire reaches the part and the other does not.
    std::optional<Finding> wireFinding() const;
    Finding diagnose() const;

    Ch341Bridge& bridge_;
    TargetSettings settings_;
    UsbTransport* usb_;
    size_t index_;
    NullStatusSink sink_;
    Programmer programmer_;
    DoctorReport report_;

    PinProbe pins_;
    std::optional<PowerUpProbe> powerUp_;
    EntryTrace entry_;
    bool partAnswersUnderD5_ = false;
    bool answersAtOtherSupply_ = false;
    bool idKnown_ = false;
    bool idSteady_ = true;
    bool pathWorks_ = true;
    bool fastWireWorks_ = false;
    bool safeWireWorks_ = false;
};

DoctorReport Doctor::run()
{
    const BridgeCheck bridge = CheckBridge(bridge_, usb_, index_);
    step(Verdict(bridge.ok), "bridge", bridge.detail);
    if (!bridge.ok) {
        report_.finding = Finding::Healthy; // no wiring finding: the bridge says it
        report_.cause = bridge.detail;
        return report_;
    }
    if (settings_.powerOnReset)
        checkPowerUp();
    checkPins();
    if (checkEntry() && checkSiliconId())
        checkBlockZero();
    programmer_.engine().ParkTarget();
    checkWires();
    report_.finding = diagnose();
    report_.cause = FindingText(report_.finding);
    return report_;
}

void Doctor::checkPins()
{
    // XRES mode: held in reset. Power-on mode: the supply on, the part not clocked.
    pins_ = ProbePins(bridge_, settings_.powerOnReset ? 0 : 1);
    const bool ok = !pins_.released && pins_.drivenHigh && !pins_.drivenLow;
    std::string detail = std::string("SDATA ") + (pins_.released ? "high" : "low") + " with the lines released, " +
                         (pins_.drivenHigh ? "high" : "low") + " with D5 high, " + (pins_.drivenLow ? "high" : "low") +
                         " with D5 low";
    if (ok)
        detail += " (the part's pull-down, and D5 through the resistor)";
    step(Verdict(ok), "pins", detail);
}

void Doctor::checkPowerUp()
{
    powerUp_ = ProbePowerUp(bridge_);
    const PowerUpProbe& p = *powerUp_;
    const bool ok = p.sdataRose && p.sdataFell && !p.d3Rose;
    std::string detail;
    if (ok)
        detail = "D0 switched the supply on: SDATA went high, then low after " + std::to_string(p.readsToReady) +
                 " pin reads";
    else if (p.d3Rose)
        detail = "a pulse came on D3 (SCLK) when the supply came on";
    else if (!p.sdataRose)
        detail = "SDATA did not go high when D0 switched the supply on";
    else
        detail = "SDATA went high but not low again within " + std::to_string(kPowerUpReads) + " pin reads";
    step(Verdict(ok), "power-up", detail);
}

bool Doctor::checkEntry()
{
    programmer_.identifyTarget();
    entry_ = programmer_.lastEntry;
    const EntryStop stop = entry_.stop;
    if (settings_.powerOnReset)
        step(Verdict(stop != EntryStop::PowerUp), "entry",
             stop == EntryStop::PowerUp ? "SDATA not seen low after the supply came on"
                                        : "SDATA seen low after the supply came on");
    else
        step(State::Passed, "reset", "D0 pulsed XRES; Initialize-1 followed its fall in the same transfer");
    if (stop == EntryStop::PowerUp)
        return false;

    if (stop == EntryStop::Initialize1) {
        std::string detail = entry_.tookLine ? "the part took SDATA but kept it past 5 ms"
                                             : "the part did not take SDATA in the window";
        step(State::Failed, "Initialize-1", detail);
        if (!entry_.tookLine) {
            const auto [id1, id2] = BlindIdWithD5High(programmer_.engine(), settings_.supply3V3);
            partAnswersUnderD5_ = id1 == 0x00 && id2 != 0x00 && id2 != 0xFF;
        }
        step(State::NotRun, "Initialize-2", "not reached");
        step(State::NotRun, "ID-SETUP", "not reached");
        return false;
    }
    // Pin reads, a USB round trip each, wait for the calibration's end.
    const auto seenLowUs = std::lround(entry_.calibrationUs);
    step(State::Passed, "Initialize-1",
         "the part took SDATA and let it go again after its calibration: seen low " + std::to_string(seenLowUs) +
             " µs after the call's transfer");
    step(Verdict(stop != EntryStop::Initialize2), "Initialize-2",
         stop == EntryStop::Initialize2 ? "no answer in the window" : "the part answered in the window");
    if (stop == EntryStop::Initialize2) {
        step(State::NotRun, "ID-SETUP", "not reached");
        return false;
    }
    if (stop == EntryStop::IdSetup) {
        TargetSettings other = settings_;
        other.supply3V3 = !settings_.supply3V3;
        programmer_.settings = other;
        programmer_.identifyTarget();
        answersAtOtherSupply_ = programmer_.lastEntry.stop == EntryStop::None;
        programmer_.settings = settings_;
        step(State::Failed, "ID-SETUP",
             std::string("no answer in the window at ") + (settings_.supply3V3 ? "+3.3 V" : "+5 V") +
                 (answersAtOtherSupply_ ? std::string("; it answers at ") + (other.supply3V3 ? "+3.3 V" : "+5 V")
                                        : std::string()));
        return false;
    }
    step(State::Passed, "ID-SETUP", "the part answered in the window");
    return true;
}

bool Doctor::checkSiliconId()
{
    const uint8_t id1 = entry_.idByte1;
    const uint8_t id2 = entry_.idByte2;
    const std::string id = Hex2(id1) + " " + Hex2(id2);
    const auto again = ReadIdAgain(programmer_.engine());
    idSteady_ = again.first == id1 && again.second == id2;
    if (!idSteady_) {
        step(State::Failed, "silicon ID", id + ", then " + Hex2(again.first) + " " + Hex2(again.second));
        return false;
    }
    if (id1 != 0x00 || id2 == 0x00) {
        step(State::Failed, "silicon ID", id + ": no part answers so");
        return false;
    }
    const DeviceInfo* part = FindDeviceByCode(id2);
    idKnown_ = part != nullptr;
    if (!part) {
        step(State::Failed, "silicon ID", id + ": not a part Vendrix knows (read twice)");
        return false;
    }
    step(State::Passed, "silicon ID", id + ": " + std::string(part->name) + " (read twice)");
    return true;
}

void Doctor::checkBlockZero()
{
    const auto block = ReadBlockZero(programmer_.engine());
    FirstLineSink checksumSink;
    Programmer checksummer(bridge_, checksumSink);
    checksummer.settings = settings_;
    const auto emptyImage = std::make_unique<Image>();
    const bool summed = checksummer.deviceChecksum(*emptyImage) == TargetResult::Done;
    pathWorks_ = block.has_value() && summed;
    std::string detail = "block 0 " + (block ? *block : std::string("not read"));
    detail += summed ? "; " + checksumSink.first : "; the checksum failed";
    step(Verdict(pathWorks_), "block 0", detail);
}

// Entry and a read of block 0 on each wire, each from a reset of its own:
// the commands fall back to the safe wire when the fast one fails them.
void Doctor::checkWires()
{
    for (const WireKind wire : {WireKind::Fast, WireKind::Safe}) {
        programmer_.settings.wire = wire;
        programmer_.identifyTarget();
        const bool entered = programmer_.profile.FlashSizeKB != 0;
        const auto block = entered ? ReadBlockZero(programmer_.engine()) : std::nullopt;
        programmer_.engine().ParkTarget();
        const bool works = block.has_value();
        (wire == WireKind::Fast ? fastWireWorks_ : safeWireWorks_) = works;
        step(Verdict(works), std::string(WireName(wire)) + " wire",
             !entered ? "entry found no part"
             : works  ? "entry and a read of block 0 work"
                      : "entry found the part, the read of block 0 failed");
    }
    programmer_.settings.wire = settings_.wire;
}

std::optional<Finding> Doctor::wireFinding() const
{
    if (fastWireWorks_ == safeWireWorks_)
        return std::nullopt;
    return safeWireWorks_ ? Finding::FastWireFails : Finding::SafeWireFails;
}

Finding Doctor::diagnose() const
{
    if (powerUp_ && powerUp_->d3Rose)
        return Finding::SwappedLines;
    if (pins_.released && !pins_.drivenHigh)
        return Finding::Unpowered;
    if (pins_.released)
        return Finding::SdataFloats;
    if (!pins_.drivenHigh)
        return Finding::SdataStuckLow;
    if (powerUp_ && !powerUp_->sdataRose)
        return Finding::SupplyNotSwitched;
    if (powerUp_ && !powerUp_->sdataFell)
        return Finding::NeverReady;
    // Without its resistor D5 hides the part from the fast wire, which
    // cannot let go of it; the safe wire may still work, but the resistor
    // is the fix.
    if (entry_.stop == EntryStop::Initialize1 && !entry_.tookLine && partAnswersUnderD5_)
        return Finding::NoSeriesResistor;
    // The wiring reaches the part on one wire: the other one is what fails.
    if (const std::optional<Finding> wire = wireFinding())
        return *wire;
    switch (entry_.stop) {
    case EntryStop::PowerUp: return Finding::NeverReady;
    case EntryStop::Initialize1:
        if (entry_.tookLine)
            return Finding::CalibrationTooLong;
        if (partAnswersUnderD5_)
            return Finding::NoSeriesResistor;
        return settings_.powerOnReset ? Finding::NoAnswerAfterPowerUp : Finding::NoAnswerInitialize1;
    case EntryStop::Initialize2: return Finding::NoAnswerInitialize2;
    case EntryStop::IdSetup: return answersAtOtherSupply_ ? Finding::WrongSupplySetting : Finding::NoAnswerIdSetup;
    case EntryStop::IdUnsteady: return Finding::UnsteadySiliconId;
    case EntryStop::None: break;
    }
    if (!idSteady_)
        return Finding::UnsteadySiliconId;
    if (entry_.idByte1 != 0x00 || entry_.idByte2 == 0x00)
        return Finding::NoSiliconId;
    if (!idKnown_)
        return Finding::UnknownSiliconId;
    return pathWorks_ && fastWireWorks_ && safeWireWorks_ ? Finding::Healthy : Finding::ReadFailed;
}

} // namespace

bool DoctorReport::passed() const
{
    return !steps.empty() &&
           std::all_of(steps.begin(), steps.end(), [](const DoctorStep& s) { return s.state == State::Passed; });
}

namespace {
constexpr const char* k5VLogicNote =
    "Note at +3.3 V: many CH341A boards drive D0, D3 and D5 with 5 V logic whatever their 3.3 V jumper "
    "says. Measure D3 against GND: if it reaches 5 V, run the CH341A itself from 3.3 V (its VCC pin, not "
    "only the jumper) or put level shifters between the board and the part.";
} // namespace

std::vector<std::string> DoctorReport::lines() const
{
    std::vector<std::string> out = notes;
    for (const DoctorStep& s : steps) {
        const char* mark = s.state == State::Passed   ? "  ok      "
                           : s.state == State::Failed ? "  FAILED  "
                                                      : "  --      ";
        out.push_back(mark + s.name + ": " + s.detail);
    }
    out.push_back(passed() ? cause : "Likely cause: " + cause);
    return out;
}

DoctorReport RunWiringDoctor(Ch341Bridge& bridge, const TargetSettings& settings, UsbTransport* usb, size_t deviceIndex)
{
    DoctorReport report = Doctor(bridge, settings, usb, deviceIndex).run();
    // No pin read tells a 5 V high from a 3.3 V one: the board itself must be checked.
    if (settings.supply3V3)
        report.notes.push_back(k5VLogicNote);
    return report;
}

} // namespace vendrix
