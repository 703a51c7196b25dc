// SPDX-License-Identifier: GPL-3.0-or-later
// Read, verify, program, erase, device checksum and secure through the real
// engine on the simulated bridge and part.

#include "target/block_read.h"
#include "target/wiring_findings.h"
#include "image/buffer_checksum.h"
#include "image/image_files.h"
#include "image/hex_text.h"
#include "designer_files.h"
#include "image_test_support.h"
#include "issp/packed_tables.h"
#include "target/vectors.h"
#include "target_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace vendrix {
namespace {

using sim::BusyTime;
using sim::kNever;
using sim::Protection;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing::SimulatedTarget;

// Fills the code buffer from a linear congruential generator, so the same seed gives the same
// bytes on any host. With seed 1 the first state is 0x41C67EA6 and the first byte is 0xC6. A
// shorter image is a prefix of a longer one with the same seed, which the verify length cases rely
// on. The loop does not check size, so it must not exceed CodeBuffer.
std::unique_ptr<Image> PatternImage(int32_t size, uint32_t seed = 1)
{
    auto image = std::make_unique<Image>();
    uint32_t state = seed;
    for (int32_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator needs; a signed
        // state would overflow.
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods
        // and would make neighbouring blocks look alike.
        image->CodeBuffer[i] = static_cast<uint8_t>(state >> 16);
    }
    image->CodeCount = size;
    return image;
}

// A bridge back end that passes calls to the simulator and sets the
// programmer's stop flag once a given number of block transfers are done.
class StopAfterBlocks : public Ch341Backend {
public:
    // Keeps a reference to the stop flag, so the programmer that owns it must outlive this
    // wrapper's use. A blocks value of -1 never triggers: transfers is raised before the
    // comparison, so the first value compared is 1.
    StopAfterBlocks(std::shared_ptr<Ch341Backend> inner, std::atomic<int32_t>& stop, int blocks)
        : inner_(std::move(inner)), stop_(stop), blocks_(blocks)
    {
    }
    OpenResult open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool setD5D0(ULONG d, ULONG v) override { return inner_->setD5D0(d, v); }
    bool setOutput(ULONG e, ULONG d, ULONG v) override { return inner_->setOutput(e, d, v); }
    bool getInput(ULONG& s) override { return inner_->getInput(s); }
    bool setStream(ULONG m) override { return inner_->setStream(m); }
    bool bitStreamSpi(ULONG n, uint8_t* b) override
    {
        // Recognises a bank selection purely by its stream length, so any other stream of length
        // 66 would be counted too. BanksAreSelectedOnlyOnBankedPartsAndBlocksRestartPerBank
        // compares this count with the number of banks.
        if (n == 66)
            ++setBankStreams;
        return inner_->bitStreamSpi(n, b);
    }
    double nowUs() override { return inner_->nowUs(); }
    // A transfer long enough to move a block's bytes (not a return code's read).
    bool streamSpi4(ULONG cs, ULONG n, uint8_t* b) override
    {
        // The inner transfer runs first, so the block that reaches the limit has already gone to
        // the part when the flag is set. The stop therefore takes effect after that block, not in
        // the middle of it.
        const bool ok = inner_->streamSpi4(cs, n, b);
        // The length test comes first in the condition, so a short stream does not raise the
        // counter. The equality makes the flag be set once, at the exact count, and not again on
        // later transfers.
        if (n >= kPackedBytes && ++transfers == blocks_)
            stop_.store(1);
        return ok;
    }
    // A transfer of block reads (kBlocksPerReadTransfer blocks, fewer at the
    // end of a bank): a stream long enough for 64 bytes.
    bool streamSpi4Keeping(ULONG n, uint8_t* b, std::span<const ClockRun> keep, std::span<const ULONG> breaks) override
    {
        const bool ok = inner_->streamSpi4Keeping(n, b, keep, breaks);
        // Shares the counter with streamSpi4, but one step here stands for a whole group of block
        // reads. A limit of 6 thus means six blocks for a program and six groups for a read or
        // verify.
        if (n >= kPackedBytes && ++transfers == blocks_)
            stop_.store(1);
        return ok;
    }
    // Counts from the creation of this wrapper, not from the start of a command. A test that wants
    // to count one command must install a fresh wrapper just before it, as stopAfterBlocks() does.
    int transfers = 0;
    int setBankStreams = 0;

private:
    std::shared_ptr<Ch341Backend> inner_;
    std::atomic<int32_t>& stop_;
    int blocks_;
};

class TargetCommands : public ::testing::Test {
public:
    // Builds a new simulated part and bridge, so flash, protection, busy times and the call log of
    // an earlier part are gone; tests that loop over parts depend on that. Call it before any
    // change to part() or flash(), since those reach into target.
    void use(const std::string& part, sim::D0Wiring wiring = sim::D0Wiring::Xres, bool supply3V3 = false,
             sim::BusyEnd busyEnd = sim::BusyEnd::Anywhere)
    {
        target = std::make_unique<SimulatedTarget>(part, wiring);
        target->useSupply3V3(supply3V3);
        target->part().setBusyEnd(busyEnd);
        // The target must exist by now, because the wrapper takes both its bridge and its stop
        // flag. The limit of -1 makes it a plain pass-through that still counts bank selections.
        spy = std::make_shared<StopAfterBlocks>(target->bridge, target->programmer.StopRequest, -1);
        // Replaces the bridge object's value in place, so code that refers to target->ch341 now
        // reaches the simulator through the wrapper.
        target->ch341 = Ch341Bridge(spy);
    }
    // Installs a new wrapper around the same simulator, so the part keeps its flash while the
    // transfer count restarts at zero. Call it after use() and after any preparatory programming,
    // or those transfers would use up the limit.
    void stopAfterBlocks(int blocks)
    {
        spy = std::make_shared<StopAfterBlocks>(target->bridge, target->programmer.StopRequest, blocks);
        target->ch341 = Ch341Bridge(spy);
    }
    Programmer& programmer() { return target->programmer; }
    StatusLog& status() { return target->status; }
    sim::SimulatedPsoc1& part() { return target->part(); }
    std::vector<uint8_t>& flash() { return part().flash(); }

    TargetResult read(Image& image)
    {
        // VerifyMode is state of the programmer that survives between commands, and readOrVerify()
        // serves both. It is set on each call so that a read after a verify does not become
        // another verify.
        programmer().VerifyMode = 0;
        const TargetResult r = programmer().readOrVerify(image);
        // The result is stored before finishRun(), so the helper returns what the command itself
        // reported. The run kind is the same for a read and a verify; VerifyMode is what tells
        // them apart.
        programmer().finishRun(Programmer::RunKind::ReadOrVerify, image);
        return r;
    }
    TargetResult verify(Image& image)
    {
        programmer().VerifyMode = 1;
        const TargetResult r = programmer().readOrVerify(image);
        programmer().finishRun(Programmer::RunKind::ReadOrVerify, image);
        return r;
    }
    TargetResult program(const Image& image)
    {
        const TargetResult r = programmer().program(image);
        programmer().finishRun(Programmer::RunKind::Program, image);
        return r;
    }
    // Counts logged calls of one SROM function that actually ran; a refused call does not count.
    // The log covers the part's whole life unless clearSromCalls() was used, so tests that need an
    // exact number for one command clear it first or start with a new part.
    int sromCalls(uint8_t function)
    {
        int n = 0;
        // The conditional operator binds more loosely than == and &&, so both conditions together
        // choose between 1 and 0.
        for (const auto& c : part().sromCalls())
            n += c.function == function && c.ran ? 1 : 0;
        return n;
    }

    std::unique_ptr<SimulatedTarget> target;
    std::shared_ptr<StopAfterBlocks> spy;
};

// ---- Whole flows on a 1-, 2- and 4-bank part ----

struct FlowCase {
    const char* part;
    sim::D0Wiring wiring;
    bool supply3V3;
    sim::BusyEnd busyEnd;
};

// TargetCommands already derives from testing::Test, so the parameter is added with
// WithParamInterface. TestWithParam would bring in a second Test base.
class WholeFlow : public TargetCommands, public ::testing::WithParamInterface<FlowCase> {};

// Every family, both reset modes, both supplies, the shortest and the longest
// busy times: the fixture also fails the test if any flash was written with
// another CLOCK, DELAY or trim than documented, or a vector was sent too soon
// after a busy period.
TEST_P(WholeFlow, ProgramVerifyReadChecksumSecureThenReadStopsAtProtection)
{
    const FlowCase& c = GetParam();
    use(c.part, c.wiring, c.supply3V3, c.busyEnd);
    const int32_t flashBytes = part().part().flashSizeKB * 1024;
    auto image = PatternImage(flashBytes);
    // Protection takes two bits for each 64-byte block, so one byte covers four blocks or 256
    // bytes of flash. A 16 KB part has 256 blocks and needs 64 protection bytes.
    const int32_t protectionBytes = flashBytes / 256;
    image->SecurityCount = protectionBytes;
    // FF holds mode 3 in each of its four two-bit fields, which the part shows as W. The loop
    // after secure() relies on this for the whole flash.
    std::fill_n(image->SecurityBuffer.begin(), protectionBytes, uint8_t{0xFF});

    // The steps build on each other, so the return codes are asserted: verify, read and checksum
    // would only give misleading follow-on failures if the flash had not been written.
    ASSERT_EQ(program(*image), TargetResult::Done) << status().statusText();
    EXPECT_THAT(status().statusLines(),
                ElementsAre(MatchesRegex(std::to_string(flashBytes) + " bytes written    \\([0-9]+\\.[0-9] s\\.\\)")));
    // Looks straight into the simulated flash, independently of the programmer's own verify, so an
    // error shared by the write and read paths cannot hide.
    EXPECT_TRUE(std::equal(flash().begin(), flash().end(), image->CodeBuffer.begin()));
    EXPECT_EQ(programmer().BytesWritten, flashBytes);

    ASSERT_EQ(verify(*image), TargetResult::Done);
    // A single expected line also proves that the status of the program run was replaced and not
    // added to.
    EXPECT_THAT(status().statusLines(), ElementsAre(MatchesRegex("Data are equal    \\([0-9]+\\.[0-9] s\\.\\)")));

    // Starts from an empty image, so the bytes compared below can only come from the part.
    auto readBack = std::make_unique<Image>();
    ASSERT_EQ(read(*readBack), TargetResult::Done);
    EXPECT_THAT(status().statusLines(),
                ElementsAre(MatchesRegex(std::to_string(flashBytes) + " bytes read    \\([0-9]+\\.[0-9] s\\.\\)")));
    ASSERT_EQ(readBack->CodeCount, flashBytes);
    EXPECT_TRUE(
        std::equal(readBack->CodeBuffer.begin(), readBack->CodeBuffer.begin() + flashBytes, image->CodeBuffer.begin()));
    // A listing line shows 8 bytes, so a 2 KB part gives 256 lines.
    EXPECT_EQ(status().listingLines().size(), static_cast<size_t>(flashBytes / 8));

    ASSERT_EQ(programmer().deviceChecksum(*image), TargetResult::Done);
    // Device and buffer sums can agree here because the image fills the flash completely, leaving
    // no bytes on the part that the buffer's count leaves out.
    const std::string sum = HexText(BufferChecksum(*image), 4);
    EXPECT_THAT(status().statusLines(), ElementsAre("Device Checksum= 0x" + sum, "Buffer Checksum = 0x" + sum));

    // Securing comes last among the steps that need open blocks; after it the read below is
    // refused from block 0 on.
    ASSERT_EQ(programmer().secure(*image), TargetResult::Done);
    EXPECT_EQ(status().statusText(), "Device is protected.");
    for (int block = 0; block < flashBytes / 64; ++block)
        ASSERT_EQ(part().protection(block), Protection::W) << "block " << block;

    // readBack still holds the full image from the earlier read, so the zero count below shows
    // that a refused read drops the old contents.
    EXPECT_EQ(read(*readBack), TargetResult::Protected);
    EXPECT_THAT(status().statusLines(), ElementsAre("There are protected blocks.", "Process terminated."));
    EXPECT_EQ(readBack->CodeCount, 0);

    // The checksum still works on a protected part.
    ASSERT_EQ(programmer().deviceChecksum(*image), TargetResult::Done);
    EXPECT_EQ(status().statusLines()[0], "Device Checksum= 0x" + sum);
}

// Builds the full cross product: 9 parts, 2 reset wirings, 2 supplies and 2 busy-time extremes
// give 72 cases. A part added to the list adds 8 more.
std::vector<FlowCase> EveryFamily()
{
    std::vector<FlowCase> all;
    for (const char* part : {"CY8C21123", "CY8C21434", "CY8C22113", "CY8C24423", "CY8C24123A", "CY8C24794", "CY8C24094",
                             "CY8C27443", "CY8C29466"})
        for (auto wiring : {sim::D0Wiring::Xres, sim::D0Wiring::SupplySwitch})
            for (bool v3 : {false, true})
                for (auto end : {sim::BusyEnd::Shortest, sim::BusyEnd::Longest})
                    all.push_back({part, wiring, v3, end});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Parts, WholeFlow, ::testing::ValuesIn(EveryFamily()), [](const auto& info) {
    // GoogleTest needs names that are unique and made of letters, digits and underscores. Each of
    // the four fields therefore contributes to the name, as in CY8C27443_Xres_5V_Shortest; a new
    // field in FlowCase would have to appear here as well.
    const FlowCase& c = info.param;
    return std::string(c.part) + (c.wiring == sim::D0Wiring::Xres ? "_Xres" : "_PowerOn") +
           (c.supply3V3 ? "_3V3" : "_5V") + (c.busyEnd == sim::BusyEnd::Shortest ? "_Shortest" : "_Longest");
});

// The parts that answer IDs beyond the original 23 identify, program and
// verify with their families' vectors.
TEST_F(TargetCommands, LaterPartsIdentifyProgramAndVerify)
{
    for (const char* name : {"CY8C24123A", "CY8C24223A", "CY8C24423A", "CY8C24094", "CY8C24894", "CY8C24994"}) {
        // Adds the part's name to failure messages, since the same assertions run for six parts in
        // one test.
        SCOPED_TRACE(name);
        use(name);
        const int32_t flashBytes = part().part().flashSizeKB * 1024;
        // Mixing size and part code into the seed gives parts of equal size different data when
        // their codes differ.
        auto image = PatternImage(flashBytes, static_cast<uint32_t>(flashBytes + part().part().partCode));
        ASSERT_EQ(program(*image), TargetResult::Done) << status().statusText();
        EXPECT_EQ(status().deviceName(), std::string(name) + " (" + std::to_string(flashBytes / 1024) + "K)");
        // Compares addresses, not contents: the profile must refer to this very table. It checks
        // that identification chose the right family, which a successful write alone might not
        // reveal.
        EXPECT_EQ(programmer().profile.ProgramBlockVector, &PROGRAM_BLOCK_CLK54);
        EXPECT_TRUE(std::equal(flash().begin(), flash().end(), image->CodeBuffer.begin()));
        EXPECT_EQ(verify(*image), TargetResult::Done);
    }
}

// A 32 KB Designer image whose last two blocks (the EEPROM) stay unprotected,
// loaded from `path`, goes onto its part and protects it block by block.
void ExpectDesignerImageOnItsPart(TargetCommands& t, const std::string& path, const std::string& checksum)
{
    t.use("CY8C29466");
    auto image = std::make_unique<Image>();
    // Loading reports into its own log, so its messages stay out of the target's status lines
    // checked below.
    StatusLog loadStatus;
    ASSERT_TRUE(LoadImageFile(path, *image, loadStatus).reachedEnd());
    // Pins the image to the full 32 KB, without which the device checksum, taken over the part's
    // banks, would cover more than the image.
    ASSERT_EQ(image->CodeCount, 32768);
    ASSERT_EQ(t.program(*image), TargetResult::Done);
    ASSERT_EQ(t.verify(*image), TargetResult::Done);
    ASSERT_EQ(t.programmer().deviceChecksum(*image), TargetResult::Done);
    EXPECT_EQ(t.status().statusLines()[0], "Device Checksum= 0x" + checksum);
    // secure() takes the protection bytes that came with the file, so this also checks that the
    // loader carried them into the image.
    ASSERT_EQ(t.programmer().secure(*image), TargetResult::Done);
    // The last protection byte is 0F: the last two blocks stay unprotected.
    EXPECT_EQ(t.part().protection(509), Protection::W);
    EXPECT_EQ(t.part().protection(510), Protection::U);
    EXPECT_EQ(t.part().protection(511), Protection::U);
}

// Generates its own hex file, so the flow is covered even where the sample images are not
// installed. The expected checksum is computed from the generated code, not from the loaded image,
// so a loading error would show as a difference.
TEST_F(TargetCommands, DesignerImageProgramsAndVerifiesOnItsPart)
{
    testing::ScratchFolder folder;
    const auto code = testing::DesignerCode(32768, 9000);
    const auto entries = testing::EntriesFor(testing::DesignerBlockCodes(32, 2));
    testing::WriteFile(folder.file("made.hex"), testing::DesignerHex(code, entries, "\n"));
    ExpectDesignerImageOnItsPart(*this, folder.file("made.hex"), HexText(testing::CodeSum(code), 4));
}

TEST_F(TargetCommands, SampleImageProgramsAndVerifiesOnItsPart)
{
    VENDRIX_SKIP_WITHOUT_SAMPLES();
    // Here the expected checksum is a fixed value for a real file, a check that does not depend on
    // this project's own sum routines.
    ExpectDesignerImageOnItsPart(*this, std::string(VENDRIX_SAMPLES_DIR) + "/CY8C29466-Inclinometer.hex", "BB0B");
}

// ---- Program ----

struct ProgramCase {
    const char* part;
    int32_t imageBytes;
    // Whole 64-byte blocks, rounded up: 100 bytes need 2 blocks, and so do 128.
    int blocksWritten;
    const char* firstLine; // regex
    // Also selects the expected result: a nonzero count means the image did not fit and the run
    // must end as Incomplete.
    int extraLines;
};

class ProgramSizes : public TargetCommands, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramSizes, WritesTheBlocksThatHoldTheImage)
{
    const ProgramCase c = GetParam();
    use(c.part);
    std::fill(flash().begin(), flash().end(), uint8_t{0x77}); // erase must clear what the image leaves
    auto image = PatternImage(c.imageBytes);
    const TargetResult r = program(*image);
    EXPECT_EQ(r, c.extraLines ? TargetResult::Incomplete : TargetResult::Done);
    EXPECT_EQ(sromCalls(0x02), c.blocksWritten);
    // BytesWritten counts whole blocks while the status line counts image bytes: for the 100-byte
    // image it is 128, though the text says 100.
    EXPECT_EQ(programmer().BytesWritten, c.blocksWritten * 64);
    // Asserted, because the next line indexes the list and would read past its end if it were
    // empty.
    ASSERT_EQ(status().statusLines().size(), 1u + c.extraLines);
    EXPECT_THAT(status().statusLines()[0], MatchesRegex(c.firstLine));
    // Limits the comparison to what the part can hold. For the 3000-byte image on a 2 KB part this
    // is 2048; without the limit the comparison would run past the end of flash.
    const int32_t written = std::min<int32_t>(c.imageBytes, static_cast<int32_t>(flash().size()));
    EXPECT_TRUE(std::equal(flash().begin(), flash().begin() + written, image->CodeBuffer.begin()));
    // Covers both the padding of the last block and the blocks after it. For 100 bytes, addresses
    // 100 to 127 are fill in a written block and the rest show that the erase removed the 0x77.
    for (size_t i = written; i < flash().size(); ++i)
        ASSERT_EQ(flash()[i], 0x00) << "address " << i; // fill bytes and erased blocks
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramSizes,
                         ::testing::Values(ProgramCase{"CY8C27443", 100, 2, "100 bytes written    \\(.*", 0},
                                           ProgramCase{"CY8C27443", 128, 2, "128 bytes written    \\(.*", 0},
                                           ProgramCase{"CY8C22113", 64, 1, "64 bytes written    \\(.*", 0},
                                           ProgramCase{"CY8C24794", 8192 + 64, 129, "8256 bytes written    \\(.*", 0},
                                           // Longer than the part: what fits is written, and said so.
                                           ProgramCase{"CY8C22113", 3000, 32, "2048 bytes written    \\(.*", 1}));

TEST_F(TargetCommands, ProgramOfAnImageTooLargeSaysHowMuchDidNotFit)
{
    use("CY8C22113");
    auto image = PatternImage(3000);
    EXPECT_EQ(program(*image), TargetResult::Incomplete);
    // 3000 image bytes less 2048 bytes of flash leave 952.
    EXPECT_EQ(status().statusLines().at(1), "952 bytes of the image did not fit into the part and were not written.");
}

TEST_F(TargetCommands, ProgramOfAnEmptyImageDoesNothing)
{
    use("CY8C27443");
    Image empty;
    // Comparing with a count taken beforehand proves that the command made no SROM call of any
    // kind, without assuming that the log starts empty. In particular the part must not be erased
    // for an image that has nothing to write.
    const auto callsBefore = part().sromCalls().size();
    EXPECT_EQ(programmer().program(empty), TargetResult::NothingToDo);
    EXPECT_EQ(part().sromCalls().size(), callsBefore);
    EXPECT_EQ(sromCalls(0x05), 0);
}

TEST_F(TargetCommands, BanksAreSelectedOnlyOnBankedPartsAndBlocksRestartPerBank)
{
    for (const char* name : {"CY8C27443", "CY8C29466"}) {
        use(name);
        auto image = PatternImage(part().part().flashSizeKB * 1024);
        ASSERT_EQ(program(*image), TargetResult::Done);
        const int banks = part().part().bankCount;
        // One selection is expected for each bank of a banked part and none on a part with a
        // single bank. use() has just made a new wrapper, so the count covers this program run
        // alone.
        EXPECT_EQ(spy->setBankStreams, banks > 1 ? banks : 0) << name;
        std::vector<std::pair<int, int>> writes;
        for (const auto& c : part().sromCalls())
            if (c.function == 0x02)
                writes.emplace_back(c.bank, c.blockOrTable);
        ASSERT_EQ(writes.size(), static_cast<size_t>(image->CodeCount / 64));
        for (size_t i = 0; i < writes.size(); ++i) {
            // On a part with several banks the block number starts again at 0 after 128 blocks:
            // write 300 goes to bank 2, block 44. The single-bank part has 256 blocks and uses
            // their plain numbers from 0 to 255.
            EXPECT_EQ(writes[i].first, banks > 1 ? static_cast<int>(i / 128) : 0);
            EXPECT_EQ(writes[i].second, static_cast<int>(banks > 1 ? i % 128 : i));
        }
    }
}

// Busy times against the programmer's limits at the board's pace: pin reads
// 1 ms apart. The call of a block write or an erase goes as SPI bytes with a
// 32-clock window that ends about 22 us after it, and read k comes about
// 22 us + k ms after the call: the wait gives up at the first read that finds
// the line high more than 500 ms after it began, the 501st, at about
// 501.022 ms. A cold part's block write (200 ms) completes.
struct BusyCase {
    // Busy time in microseconds given to one SROM function. The cases come in pairs just inside
    // and just outside the limit, so a change in polling or call timing that shifts the limit by a
    // microsecond shows up.
    double busyUs;
    TargetResult result;
};

class ProgramCompletion : public TargetCommands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(ProgramCompletion, BlockWriteMustFinishByThe501stRead)
{
    use("CY8C27443");
    // Set after use(), which creates the part, and before the run. Only function 0x02, the block
    // write, is changed here, so a failure comes from that wait and not from the erase before it.
    part().setBusyTime(0x02, BusyTime{GetParam().busyUs});
    auto image = PatternImage(128);
    EXPECT_EQ(program(*image), GetParam().result);
    if (GetParam().result == TargetResult::Failed) {
        EXPECT_EQ(status().statusText(), "  Process failed. Try again");
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, ProgramCompletion,
                         ::testing::Values(BusyCase{60.0, TargetResult::Done}, BusyCase{40'000.0, TargetResult::Done},
                                           BusyCase{200'000.0, TargetResult::Done},
                                           BusyCase{501'022.0, TargetResult::Done},
                                           BusyCase{501'023.0, TargetResult::Failed},
                                           BusyCase{kNever, TargetResult::Failed}));

// The seconds shown are the time the simulated board took, not the host's
// time to simulate it: two block writes of 200 ms each take over 0.4 s on
// the board and a few milliseconds on the host.
TEST_F(TargetCommands, ElapsedSecondsAreTheBoardsTime)
{
    use("CY8C27443");
    part().setBusyTime(0x02, BusyTime{200'000.0});
    auto image = PatternImage(128);
    // Start and end come from the simulated clock, the same time base the displayed seconds must
    // use.
    const double startUs = part().nowUs();
    ASSERT_EQ(program(*image), TargetResult::Done);
    const double boardSeconds = (part().nowUs() - startUs) / 1e6;
    std::smatch shown;
    // The duration is picked out of the status text as digits, a point and one decimal in
    // brackets, since the text is what the user sees.
    const std::string text = status().statusText();
    ASSERT_TRUE(std::regex_search(text, shown, std::regex(R"(\((\d+\.\d) s\.\))"))) << text;
    const double seconds = std::stod(shown[1]);
    EXPECT_GE(seconds, 0.4);
    // The display has one decimal, so rounding may raise it by up to 0.05: a run of 0.46 s can be
    // shown as 0.5.
    EXPECT_LE(seconds, boardSeconds + 0.05);
}

TEST_F(TargetCommands, ProgramFailsWhenTheWriteIsNotStarted)
{
    use("CY8C27443");
    // The part ignores the block write, so the line is never taken. This must end with the same
    // failure text as a write that never finishes, not be mistaken for a write that finished at
    // once.
    part().refuseSromCall(0x02);
    auto image = PatternImage(64);
    EXPECT_EQ(program(*image), TargetResult::Failed);
    EXPECT_EQ(status().statusText(), "  Process failed. Try again");
}

TEST_F(TargetCommands, ProgramWithoutAPartReportsIt)
{
    // Replaces the call to use(), so spy stays null in this test; the helpers used below go
    // through target alone.
    target = std::make_unique<SimulatedTarget>("");
    auto image = PatternImage(64);
    EXPECT_EQ(program(*image), TargetResult::NoDevice);
    EXPECT_EQ(status().deviceName(), "  Device not found ");
    EXPECT_EQ(status().statusText(), std::string("Check the target again\n") + FindingText(Finding::NoAnswerOnSdata));
}

// ---- Stop requests ----

struct StopCase {
    // Selects the command by name; in the test body any word other than read or verify runs a
    // program.
    const char* command;
    // Block transfers before the stop (-1: stop requested before the command
    // starts): a program sends one a block, a read or verify one for every
    // kBlocksPerReadTransfer blocks.
    int blocksBeforeStop;
    std::vector<std::string> lines;
};

class StopRequests : public TargetCommands, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRequests, StopFallsBetweenBlocksAndReportsHowFarItGot)
{
    const StopCase c = GetParam();
    use("CY8C27443"); // 256 blocks
    auto image = PatternImage(16384);
    // The part is programmed in full first, so a verify stopped later has matching data and the
    // stop is its sole reason to end.
    ASSERT_EQ(program(*image), TargetResult::Done);
    // With -1 the flag is already set when the command begins, so the command must honour it and
    // not clear it on entry. Otherwise the wrapper sets it during the run, counting from here.
    if (c.blocksBeforeStop < 0)
        programmer().StopRequest.store(1);
    else
        stopAfterBlocks(c.blocksBeforeStop);

    // This local image hides the fixture member of the same name. The helpers below are fixture
    // methods and still work on the member; stopAfterBlocks() had to come through them as well.
    auto target = std::make_unique<Image>();
    const std::string command = c.command;
    TargetResult r;
    if (command == "read")
        r = read(*target);
    else if (command == "verify")
        r = verify(*image);
    else
        r = program(*image);
    EXPECT_EQ(r, TargetResult::Stopped);
    EXPECT_EQ(status().statusLines(), c.lines);
    EXPECT_EQ(status().progress(), 0);
    if (command == "read") {
        // A stop at -1 is raised to 0 blocks. A stop after 6 transfers keeps 6 * 16 = 96 blocks,
        // which is 6144 bytes and 768 listing lines.
        const int blocks = std::max(c.blocksBeforeStop, 0) * kBlocksPerReadTransfer;
        EXPECT_EQ(target->CodeCount, blocks * 64);
        EXPECT_EQ(status().listingLines().size(), static_cast<size_t>(blocks * 8));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopRequests,
                         ::testing::Values(StopCase{"read", -1, {"Process terminated.", "0 bytes read."}},
                                           StopCase{"read", 6, {"Process terminated.", "6144 bytes read."}},
                                           StopCase{"read", 15, {"Process terminated.", "15360 bytes read."}},
                                           StopCase{"verify", -1, {"Process terminated."}},
                                           StopCase{"verify", 8, {"Process terminated."}},
                                           StopCase{"verify", 15, {"Process terminated."}},
                                           StopCase{"program", -1, {"Process terminated.", "0 bytes written."}},
                                           StopCase{"program", 10, {"Process terminated.", "640 bytes written."}},
                                           StopCase{"program", 255, {"Process terminated.", "16320 bytes written."}}));

// ---- Read and verify ----

struct VerifyCase {
    const char* name;
    int32_t imageBytes;
    std::vector<int32_t> changedBytes; // addresses whose image byte differs from the flash
    // Number of block reads expected. An image shorter than the flash costs imageBytes / 64 + 1
    // reads: 100 bytes take 2, 128 take 3 and an empty image 1. The extra read at a block edge is
    // how the verify reaches flash beyond the image. Images as long as the part or longer take its
    // 32 blocks.
    int blocksRead;
    std::vector<std::string> lines; // regexes
};

class VerifyCases : public TargetCommands, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyCases, ComparesOnlyTheImageAndReportsLength)
{
    const VerifyCase c = GetParam();
    use("CY8C22113"); // 2 KiB, 32 blocks
    auto flashImage = PatternImage(2048);
    // Writes the flash directly instead of programming it, so the case does not depend on the
    // program command.
    std::copy_n(flashImage->CodeBuffer.begin(), 2048, flash().begin());
    // Uses the same seed as the flash, so a shorter image equals the start of the flash and a
    // longer one equals all of it; differences come solely from changedBytes.
    auto image = PatternImage(c.imageBytes);
    for (int32_t a : c.changedBytes)
        image->CodeBuffer[a] ^= 0x01; // one bit: still one mismatching byte
    // Starts the count at zero, so the number checked below belongs to this verify alone.
    part().clearSromCalls();
    verify(*image);
    EXPECT_EQ(sromCalls(0x01), c.blocksRead);
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(status().statusLines().size(), c.lines.size()) << status().statusText();
    for (size_t i = 0; i < c.lines.size(); ++i)
        EXPECT_THAT(status().statusLines()[i], MatchesRegex(c.lines[i]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyCases,
    ::testing::Values(
        VerifyCase{"Equal", 2048, {}, 32, {"Data are equal    \\([0-9.]+ s\\.\\)"}},
        VerifyCase{"Mismatches", 2048, {0, 1, 2047}, 32, {"3 mismatches found    \\([0-9.]+ s\\.\\)"}},
        VerifyCase{"ShortImage", 100, {}, 2, {"Data have different length.", "Data are equal    \\(.*"}},
        VerifyCase{"ShortImageOnABlockEdge", 128, {}, 3, {"Data have different length.", "Data are equal    \\(.*"}},
        VerifyCase{"LongImage", 3000, {5}, 32, {"Data have different length.", "1 mismatches found    \\(.*"}},
        VerifyCase{"EmptyImage", 0, {}, 1, {"Data have different length.", "Data are equal    \\(.*"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TargetCommands, VerifyShowsTheRunningMismatchCount)
{
    use("CY8C22113");
    auto image = PatternImage(2048);
    std::copy_n(image->CodeBuffer.begin(), 2048, flash().begin());
    // Address 70 lies in block 1, so block 0 compares equal and the count first appears one block
    // later.
    image->CodeBuffer[70] ^= 0xFF;
    struct Watch : StatusLog {
        std::vector<std::string> texts;
        // Records each text and still passes it on, so the log behaves as usual for the
        // programmer.
        void setStatus(const std::string& t) override
        {
            texts.push_back(t);
            StatusLog::setStatus(t);
        }
    };
    Watch watch;
    // The fixture's programmer reports to target->status, so a second one is built on the same
    // bridge with the recording log.
    Programmer p(target->ch341, watch);
    p.engine().ParkTarget();
    // Set by hand, because the verify() helper would use the fixture's programmer.
    p.VerifyMode = 1;
    EXPECT_EQ(p.readOrVerify(*image), TargetResult::Mismatches);
    // Block 0 is equal; from block 1 on the running total shows after each block.
    const auto running = std::count(watch.texts.begin(), watch.texts.end(), "Verifing data... (1 mismatches)");
    // Blocks 1 to 31 of 32 each show the total, and the text must match exactly.
    EXPECT_EQ(running, 31);
}

TEST_F(TargetCommands, ReadOfAProtectedFirstBlockLeavesAnEmptyImage)
{
    use("CY8C24423");
    part().setProtection(0, Protection::R);
    // The image starts with code and protection counts that are not zero, so the zeros below prove
    // that the read clears both even when it gets no block at all.
    auto image = PatternImage(4096);
    image->SecurityCount = 5;
    EXPECT_EQ(read(*image), TargetResult::Protected);
    EXPECT_EQ(image->CodeCount, 0);
    EXPECT_EQ(image->SecurityCount, 0);
    EXPECT_TRUE(status().listingLines().empty());
    EXPECT_THAT(status().statusLines(), ElementsAre("There are protected blocks.", "Process terminated."));
}

TEST_F(TargetCommands, ReadKeepsTheBlocksBeforeAProtectedOne)
{
    use("CY8C24423");
    part().setProtection(10, Protection::W);
    part().setProtection(11, Protection::F); // factory mode stays readable
    Image image;
    EXPECT_EQ(read(image), TargetResult::Protected);
    // Blocks 0 to 9 are kept, 10 * 64 = 640 bytes. Block 10 lies inside the first transfer of 16
    // blocks, so the good blocks of a partly refused transfer must still be stored.
    EXPECT_EQ(image.CodeCount, 640);
}

TEST_F(TargetCommands, ReadListsEachBlockInTheChosenFormat)
{
    use("CY8C22113");
    // The 16 characters fill two listing lines and include the edges of the printable range: 01,
    // 7E, 7F and 80.
    for (int i = 0; i < 16; ++i)
        flash()[i] = static_cast<uint8_t>("AB\x01~\x7F\x80 z01234567"[i]);
    programmer().settings.listingHex = false;
    Image image;
    ASSERT_EQ(read(image), TargetResult::Done);
    // In text form 01 and 80 become dots while 7F is shown as it is.
    EXPECT_EQ(status().listingLines()[0], "0000: AB.~\x7F. z");
    EXPECT_EQ(status().listingLines()[1], "0008: 01234567");
    // The setting is read again for each run, so the same programmer now lists in hex. Each byte
    // is followed by a space, the last one too.
    programmer().settings.listingHex = true;
    ASSERT_EQ(read(image), TargetResult::Done);
    EXPECT_EQ(status().listingLines()[0], "0000: 41 42 01 7E 7F 80 20 7A ");
    // The last line starts at 2048 - 8 = 0x07F8.
    EXPECT_EQ(status().listingLines().back(), "07F8: 00 00 00 00 00 00 00 00 ");
}

TEST_F(TargetCommands, ReadProgressMovesEveryEighthBlock)
{
    use("CY8C22113"); // 32 blocks
    Image image;
    ASSERT_EQ(read(image), TargetResult::Done);
    // Blocks 0, 8, 16 and 24 of 32 give 0, 25, 50 and 75 percent. The bar never shows 100; two
    // resets to 0 follow the last block.
    EXPECT_EQ(status().progressHistory(), (std::vector<int>{0, 25, 50, 75, 0, 0}));
}

class ReadCompletion : public TargetCommands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(ReadCompletion, BlockReadMayRunElevenPinReadsPastItsWindow)
{
    use("CY8C22113");
    // Slows function 0x01, the block read, for each block of the part. The longest time that still
    // passes is 330 us + 11 * 1000 us = 11330 us; one microsecond more fails.
    part().setBusyTime(0x01, BusyTime{GetParam().busyUs});
    Image image;
    EXPECT_EQ(read(image), GetParam().result);
    if (GetParam().result == TargetResult::Failed) {
        EXPECT_EQ(status().statusText(), "  Process failed. Try again");
    }
    // A read past the documented longest outlasts the window of a read in a
    // transfer of several, whose rest then reaches a busy part and is lost;
    // the block is read again on its own, as checked above.
    if (GetParam().busyUs > 300.0)
        part().forgetBitsLostAfterBusy();
}

// The 480-clock window, sent at the SPI stream's rate, ends 330 us after the
// call; a longer read is seen busy at its end and waited for: the wait gives
// up at the first read that finds the line high more than 10 ms after it
// began, the 11th, 11 ms later.
INSTANTIATE_TEST_SUITE_P(Reads, ReadCompletion,
                         ::testing::Values(BusyCase{200.0, TargetResult::Done}, BusyCase{400.0, TargetResult::Done},
                                           BusyCase{11'330.0, TargetResult::Done},
                                           BusyCase{11'331.0, TargetResult::Failed}));

// ---- Erase ----

class EraseCompletion : public TargetCommands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(EraseCompletion, ErasesWhenTheFunctionEndsInTime)
{
    use("CY8C27443");
    // Flash and one block's protection are set beforehand, so a successful erase must visibly
    // clear both.
    std::fill(flash().begin(), flash().end(), uint8_t{0x5A});
    part().setProtection(3, Protection::W);
    part().setBusyTime(0x05, BusyTime{GetParam().busyUs});
    EXPECT_EQ(programmer().erase(), GetParam().result);
    // Expected for failures as well: the part is identified before the erase starts, so its name
    // stays on display.
    EXPECT_EQ(status().deviceName(), "CY8C27443 (16K)");
    if (GetParam().result == TargetResult::Done) {
        EXPECT_EQ(status().statusText(), "Target erased!");
        EXPECT_EQ(flash()[100], 0x00);
        // A full erase also lifts write protection, which is what lets a secured part be
        // programmed again.
        EXPECT_EQ(part().protection(3), Protection::U);
    } else {
        EXPECT_EQ(status().statusText(), "  Process failed. Try again");
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, EraseCompletion,
                         ::testing::Values(BusyCase{95'000.0, TargetResult::Done},
                                           BusyCase{200'000.0, TargetResult::Done},
                                           BusyCase{501'022.0, TargetResult::Done},
                                           BusyCase{501'023.0, TargetResult::Failed},
                                           BusyCase{kNever, TargetResult::Failed}));

TEST_F(TargetCommands, EraseWithoutATargetSendsNoEraseAndLeavesTheImage)
{
    // As in ProgramWithoutAPartReportsIt, no wrapper is installed, and erase() must give the same
    // advice as a program run does.
    target = std::make_unique<SimulatedTarget>("");
    EXPECT_EQ(programmer().erase(), TargetResult::NoDevice);
    EXPECT_EQ(status().deviceName(), "  Device not found ");
    EXPECT_EQ(status().statusText(), std::string("Check the target again\n") + FindingText(Finding::NoAnswerOnSdata));
}

// ---- Device checksum ----

TEST_F(TargetCommands, BankChecksumsAddUpAndDropTheCarry)
{
    use("CY8C24794");                                 // two banks of 128 blocks
    // 256 * 0xFF = 0xFF00, the sum of the first bank, whose other bytes are zero.
    std::fill_n(flash().begin(), 256, uint8_t{0xFF}); // bank 0: FF00
    // Bank 1 starts at 128 * 64 = 8192. FF + FF + 01 + 01 = 0x0200, so the total is 0x10100, shown
    // in 16 bits as 0100.
    flash()[8192] = 0xFF;                             // bank 1: 0200
    flash()[8193] = 0xFF;
    flash()[8194] = 0x01;
    flash()[8195] = 0x01;
    Image empty;
    ASSERT_EQ(programmer().deviceChecksum(empty), TargetResult::Done);
    EXPECT_THAT(status().statusLines(), ElementsAre("Device Checksum= 0x0100", "Buffer Checksum = 0x0000"));
}

TEST_F(TargetCommands, ChecksumHighByteComesFromF9)
{
    use("CY8C22113");
    Image empty;
    // The chosen sum has different high and low bytes, so swapping them would show 3412 and fail.
    for (int i = 0; i < 0x12; ++i)
        flash()[i] = 0xFF; // 0x12 * 0xFF = 0x11EE
    flash()[0x12] = 0x46;  // + 0x46 = 0x1234
    ASSERT_EQ(programmer().deviceChecksum(empty), TargetResult::Done);
    EXPECT_EQ(status().statusLines()[0], "Device Checksum= 0x1234");
}

TEST_F(TargetCommands, ChecksumFailureShowsNoChecksum)
{
    use("CY8C29466");
    // The checksum function never ends, and the status must then hold just the failure line: a
    // partial sum from some banks must not appear as a result.
    part().setBusyTime(0x07, BusyTime{kNever});
    Image empty;
    EXPECT_EQ(programmer().deviceChecksum(empty), TargetResult::Failed);
    EXPECT_EQ(status().statusText(), "  Process failed. Try again");
}

// ---- Secure ----

struct SecureCase {
    const char* part;
    // Protection bytes in the image. A bank of 128 blocks takes 32 of them, so 40 bytes need 2
    // calls and protect 160 blocks.
    int securityCount;
    int protectCalls;
    int protectedBlocks; // blocks set to W (all image bytes are FF)
};

class SecureCases : public TargetCommands, public ::testing::WithParamInterface<SecureCase> {};

TEST_P(SecureCases, WritesTheBanksThatHoldProtectionData)
{
    const SecureCase c = GetParam();
    use(c.part);
    Image image;
    image.SecurityCount = c.securityCount;
    // The whole buffer is FF, beyond SecurityCount too. Blocks past the count must nevertheless
    // end up U, which shows that the count, not the buffer, decides what is protected.
    std::fill(image.SecurityBuffer.begin(), image.SecurityBuffer.end(), uint8_t{0xFF});
    part().clearSromCalls();
    ASSERT_EQ(programmer().secure(image), TargetResult::Done);
    EXPECT_EQ(status().statusText(), "Device is protected.");
    EXPECT_EQ(sromCalls(0x04), c.protectCalls);
    // 1 KB holds 16 blocks of 64 bytes. The 4 KB part has 64 blocks, so of a count of 1000 bytes
    // just the first 16 matter.
    const int blocks = part().part().flashSizeKB * 16;
    for (int b = 0; b < blocks; ++b)
        ASSERT_EQ(part().protection(b), b < c.protectedBlocks ? Protection::W : Protection::U) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Cases, SecureCases,
                         ::testing::Values(SecureCase{"CY8C27443", 64, 1, 256}, SecureCase{"CY8C29466", 128, 4, 512},
                                           SecureCase{"CY8C29466", 32, 1, 128}, SecureCase{"CY8C29466", 40, 2, 160},
                                           SecureCase{"CY8C24423", 10, 1, 40}, SecureCase{"CY8C24423", 1000, 1, 64}));

TEST_F(TargetCommands, SecureFailureStopsAtThatBank)
{
    use("CY8C29466");
    // Keeps the protect call busy for 600 ms, longer than the programmer waits, so secure() must
    // report the failure and not the protected message.
    part().setBusyTime(0x04, BusyTime{600'000.0});
    Image image;
    image.SecurityCount = 128;
    EXPECT_EQ(programmer().secure(image), TargetResult::Failed);
    EXPECT_EQ(status().statusText(), "  Process failed. Try again");
}

TEST_F(TargetCommands, ModesArePassedAsTheyStand)
{
    use("CY8C24423");
    Image image;
    image.SecurityCount = 1;
    // E4 is 11 10 01 00 in binary. Block 0 uses the lowest two bits, so blocks 0 to 3 get modes 0,
    // 1, 2 and 3; four different values reveal a reversed order or a remapped mode.
    image.SecurityBuffer[0] = 0xE4; // blocks 0..3: U F R W
    ASSERT_EQ(programmer().secure(image), TargetResult::Done);
    EXPECT_EQ(part().protection(0), Protection::U);
    EXPECT_EQ(part().protection(1), Protection::F);
    EXPECT_EQ(part().protection(2), Protection::R);
    EXPECT_EQ(part().protection(3), Protection::W);
}

// ---- A bridge that goes away mid-command ----

TEST_F(TargetCommands, BridgeVanishingDuringProgramReportsFailure)
{
    use("CY8C27443");
    auto image = PatternImage(16384);
    // Three call counts let the bridge disappear at different depths of the command, which is why
    // two results are accepted below.
    for (int n : {20, 40, 200}) {
        // The previous round left the bridge gone, so it is put back and opened again before the
        // next countdown.
        target->bridge->setPresent(true);
        ASSERT_NE(target->ch341.CH341OpenDevice(), kCh341NoDevice);
        // Set after the open, so the calls made by opening do not use up the count.
        target->bridge->vanishAfterCalls(n);
        const TargetResult r = program(*image);
        EXPECT_TRUE(r == TargetResult::Failed || r == TargetResult::NoDevice) << "after " << n << " calls";
    }
}

// ---- Return codes of the block functions ----

struct ReturnCodeCase {
    const char* command;
    uint8_t function;
    uint8_t code;
    TargetResult result;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The cast
// matters because a uint8_t would be streamed as a character.
void PrintTo(const ReturnCodeCase& c, std::ostream* os) { *os << c.command << " code " << int(c.code); }

class BlockReturnCodes : public TargetCommands, public ::testing::WithParamInterface<ReturnCodeCase> {};

// The function runs and takes and releases the line as usual; only the code
// it leaves at SRAM F8 tells that block 3 was not read or written.
TEST_P(BlockReturnCodes, StopTheCommandAtThatBlock)
{
    const ReturnCodeCase& c = GetParam();
    use("CY8C24423");
    const bool secure = std::string(c.command) == "secure";
    // Protecting is a call for a bank and has no block to match, so its failure is set without
    // one. The other functions fail at block 3 alone, leaving blocks 0 to 2 to succeed.
    part().failSromCall(c.function, c.code, secure ? std::nullopt : std::optional<uint8_t>{3});
    auto image = PatternImage(4096);
    image->SecurityCount = 16;
    // 55 asks for mode 1, which the part shows as F, in each block. A secure that wrongly took
    // effect would thus change block 0 from U.
    std::fill_n(image->SecurityBuffer.begin(), 16, uint8_t{0x55});
    const std::string command = c.command;
    TargetResult result = TargetResult::Done;
    if (command == "read")
        result = read(*image);
    else if (command == "verify")
        result = verify(*image);
    else if (command == "program")
        result = program(*image);
    else
        result = programmer().secure(*image);
    EXPECT_EQ(result, c.result);
    // For a verify the new part's flash does not match the image in blocks 0 to 2, yet the
    // expected lines name the refused or failed block and no mismatch count.
    EXPECT_EQ(status().statusLines(), c.lines);
    if (command == "read") {
        // The blocks before the failing one stay in the image: 3 * 64 = 192 bytes.
        EXPECT_EQ(image->CodeCount, 3 * 64);
    }
    if (command == "program") {
        EXPECT_TRUE(std::equal(flash().begin(), flash().begin() + 3 * 64, image->CodeBuffer.begin()));
        // Block 3 and those after it are still erased, so the program stopped there instead of
        // going on to later blocks.
        EXPECT_TRUE(std::all_of(flash().begin() + 3 * 64, flash().end(), [](uint8_t v) { return v == 0; }));
    }
    if (secure) {
        EXPECT_EQ(part().protection(0), Protection::U);
    }
}

// Expected when a block read returns code 01. The same code from a block write is a plain failure,
// as are the other codes listed, so the meaning depends on the function as well as the code.
const std::vector<std::string> kProtectedLines{"There are protected blocks.", "Process terminated."};
const std::vector<std::string> kFailedLines{"  Process failed. Try again"};

INSTANTIATE_TEST_SUITE_P(Codes, BlockReturnCodes,
                         ::testing::Values(ReturnCodeCase{"read", 0x01, 0x01, TargetResult::Protected, kProtectedLines},
                                           ReturnCodeCase{"verify", 0x01, 0x01, TargetResult::Protected,
                                                          kProtectedLines},
                                           ReturnCodeCase{"read", 0x01, 0x02, TargetResult::Failed, kFailedLines},
                                           ReturnCodeCase{"verify", 0x01, 0x03, TargetResult::Failed, kFailedLines},
                                           ReturnCodeCase{"program", 0x02, 0x01, TargetResult::Failed, kFailedLines},
                                           ReturnCodeCase{"program", 0x02, 0x03, TargetResult::Failed, kFailedLines},
                                           ReturnCodeCase{"secure", 0x04, 0x02, TargetResult::Failed, kFailedLines}));

// A part that does not take the line for the read still counts as protected.
TEST_F(TargetCommands, ReadNotStartedIsStillAProtectedBlock)
{
    use("CY8C24423");
    // Refuses the read of block 5 alone. Unlike a refused write, which ends as Failed, a refused
    // read is reported as protection, and the 5 * 64 = 320 bytes before it are kept.
    part().refuseSromCall(0x01, 5);
    Image image;
    EXPECT_EQ(read(image), TargetResult::Protected);
    EXPECT_EQ(image.CodeCount, 5 * 64);
    EXPECT_EQ(status().statusLines(), kProtectedLines);
}

} // namespace
} // namespace vendrix
