// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/status_log.h"
#include "image/image_files.h"
#include "image/listing.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace vendrix {
namespace {

using testing::CodeOf;
using testing::ImageWith;
using testing::ProtectionOf;
using testing::ReadFile;
using testing::WriteFile;

using Lines = std::vector<std::string>;

// Runs image loads and saves against real files in a scratch folder and checks the outcome, the
// status lines, the image and what is left on disk. The load and save helpers share one folder,
// one image and one status log, so a test can chain several operations and see what the earlier
// ones left behind. Parameterized fixtures derived from this class hold the tables of formats and
// messages. Failing saves are produced by replacing single system calls in a FileWriteCalls set,
// while the remaining steps still work on the real folder.
class ImageFiles : public ::testing::Test {
protected:
    // Writes the contents under the given name before loading. The extension in that name selects
    // the format, so the same contents can be tried as different kinds of file.
    LoadOutcome load(const std::string& name, const std::string& contents)
    {
        WriteFile(folder.file(name), contents);
        return LoadImageFile(folder.file(name), *image, status);
    }

    // The filter index matters for a name without an extension, where it supplies one. The calls
    // default to the real system functions; the failure tests pass a set with one step replaced.
    SaveOutcome save(const std::string& name, int filterIndex = 1,
                     const FileWriteCalls& calls = FileWriteCalls::System())
    {
        return SaveImageFile(folder.file(name), filterIndex, *image, status, calls);
    }

    // GoogleTest builds a new fixture for each test, so files, image and status do not carry over
    // from one test to the next.
    testing::ScratchFolder folder;
    // Held by pointer so that a test can put the result of ImageWith in its place.
    std::unique_ptr<Image> image = std::make_unique<Image>();
    StatusLog status;
};

// ---- Load ----------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string fileName;
    std::string contents;
    LoadStatus outcome;
    // Compared as the complete list, so a line left from before or an extra line fails the case.
    Lines status;
    // Both counts are compared only when the outcome is Loaded. In the other rows they are
    // placeholders, because the test returns after checking that the earlier image was kept.
    int32_t codeCount;
    int32_t securityCount;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from ImageFiles.
class LoadFraming : public ImageFiles, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFraming, ReportsTheOutcome)
{
    const auto& c = GetParam();
    // An earlier image, which a load that reads its file to the end
    // replaces whole, and any other load keeps as it was.
    image->CodeBuffer.fill(0x5A);
    image->SecurityBuffer.fill(0xFF);
    // These counts match no expected count in the table, so a kept image can be told from a
    // replaced one.
    image->CodeCount = 300;
    image->SecurityCount = 12;
    // Stands for the messages of a previous operation, which the load has to replace and not
    // append to.
    status.setStatus("earlier text");

    const LoadOutcome outcome = load(c.fileName, c.contents);

    EXPECT_EQ(outcome.status, c.outcome);
    EXPECT_EQ(status.statusLines(), c.status);
    if (c.outcome != LoadStatus::Loaded) {
        EXPECT_EQ(image->CodeCount, 300) << "the earlier image is kept";
        EXPECT_EQ(image->SecurityCount, 12);
        // This element lies far beyond the 300 counted bytes, so it shows whether the whole buffer
        // was left alone and not just the part in use.
        EXPECT_EQ(image->CodeBuffer[kMaxCodeCount], 0x5A);
        return;
    }
    EXPECT_EQ(image->CodeCount, c.codeCount);
    EXPECT_EQ(image->SecurityCount, c.securityCount);
    EXPECT_EQ(image->CodeBuffer[kMaxCodeCount], 0) << "the earlier image was wiped first";
    EXPECT_EQ(image->SecurityBuffer[kMaxSecurityCount], 0);
}

// The fifth record sums to 01 + 04 + 05 = 0A, which needs the check byte F6, but it carries F0.
// The four records before it are valid, so the case also shows that bytes already read do not
// reach the image when a load is terminated.
const std::string kBadFifthRecord =
    ":0100000001FE\r\n:0100010002FC\r\n:0100020003FA\r\n:0100030004F8\r\n:0100040005F0\r\n:00000001ff\r\n";
// Every record here has a correct check byte of its own. The mismatch is in the image checksum
// stored under upper address 0020: it says 001B while the only code byte is 10. That gives a
// warning and the image is still loaded.
const std::string kWrongSum = ":0100000010EF\r\n:020000040020DA\r\n:02000000001BE3\r\n:00000001ff\r\n";

INSTANTIATE_TEST_SUITE_P(
    Image, LoadFraming,
    ::testing::Values(
        LoadCase{"ProtectionListing",
                 "p.txt",
                 "UUUUUUUUUUUUUUUU UUUUUUUUUUUUUUUU",
                 LoadStatus::Loaded,
                 {"0 bytes loaded.", "File contains Security Bits. "},
                 0,
                 8},
        LoadCase{"HexStoppedAtFifthRecord",
                 "bad.hex",
                 kBadFifthRecord,
                 LoadStatus::Terminated,
                 {"Incorrect record checksum (line 5).", "Loading terminated."},
                 0,
                 0},
        // Text that is no image of its kind is refused with its line, not loaded as nothing.
        LoadCase{"ProseSavedAsHex",
                 "notes.hex",
                 "\r\nRemember to power the board at 5 V.\r\n",
                 LoadStatus::Terminated,
                 {"No Intel HEX record in the file (line 2 is not one).", "Loading terminated."},
                 0,
                 0},
        LoadCase{"BlankHex",
                 "blank.hex",
                 "\r\n \r\n",
                 LoadStatus::Terminated,
                 {"No Intel HEX record in the file.", "Loading terminated."},
                 0,
                 0},
        LoadCase{"EndRecordAloneIsAnEmptyImage",
                 "end.hex",
                 ":00000001FF\r\n",
                 LoadStatus::Loaded,
                 {"0 bytes loaded."},
                 0,
                 0},
        LoadCase{"ProseSavedAsProtectionListing",
                 "notes.txt",
                 "; our notes\r\nUUUU uuuu\r\nWe ship on Friday.\r\n",
                 LoadStatus::Terminated,
                 {"Line 3 is not a protection listing line.", "Loading terminated."},
                 0,
                 0},
        LoadCase{"HexChecksumWarningBeforeCount",
                 "sum.hex",
                 kWrongSum,
                 LoadStatus::Loaded,
                 {"Possible wrong data (checksum error).", "1 bytes loaded."},
                 1,
                 0},
        LoadCase{"HexWithProtection",
                 "p.hex",
                 ":0100000010EF\r\n:020000040010EA\r\n:01000000FF00\r\n",
                 LoadStatus::Loaded,
                 {"1 bytes loaded.", "File contains Security Bits. "},
                 1,
                 1},
        LoadCase{"SuspiciousRom",
                 "s.rom",
                 "12 34 zz",
                 LoadStatus::Loaded,
                 {"2 bytes loaded.", "Possible incorrect data!"},
                 2,
                 0},
        LoadCase{"Binary", "b.bin", std::string("\0\1\2", 3), LoadStatus::Loaded, {"3 bytes loaded."}, 3, 0},
        LoadCase{"EmptyFile", "empty.hex", "", LoadStatus::NoData, {"No data in file"}, 0, kSecurityNone},
        LoadCase{"CapitalExtensionIsUnknown",
                 "x.HEX",
                 ":0100000010EF\r\n",
                 LoadStatus::UnknownFormat,
                 {"Unknown file format (\".HEX\"): nothing loaded."},
                 0,
                 0},
        LoadCase{"MixedCaseExtensionIsUnknown",
                 "x.Rom",
                 "12",
                 LoadStatus::UnknownFormat,
                 {"Unknown file format (\".Rom\"): nothing loaded."},
                 0,
                 0},
        LoadCase{"NoExtension",
                 "plain",
                 "12",
                 LoadStatus::UnknownFormat,
                 {"Unknown file format (no extension): nothing loaded."},
                 0,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFiles, MissingFileIsNotLoadedAndLeavesTheImageAsItWas)
{
    image->CodeCount = 10;
    image->CodeBuffer[9] = 0x99;
    // Loads directly, since the helper would create the file first.
    const LoadOutcome outcome = LoadImageFile(folder.file("missing.hex"), *image, status);
    EXPECT_FALSE(outcome.fileOpened());
    EXPECT_FALSE(outcome.saveProposal);
    EXPECT_FALSE(outcome.viewNeedsRebuild());
    EXPECT_EQ(status.statusLines(), Lines{"File not loaded"});
    EXPECT_EQ(image->CodeCount, 10);
    EXPECT_EQ(image->CodeBuffer[9], 0x99);
}

TEST_F(ImageFiles, FolderIsNotLoaded)
{
    // The folder has a known extension, so the refusal comes from it being a folder and not from
    // its format.
    std::filesystem::create_directory(folder.file("dir.hex"));
    EXPECT_EQ(LoadImageFile(folder.file("dir.hex"), *image, status).status, LoadStatus::NotOpened);
    EXPECT_EQ(status.statusLines(), Lines{"File not loaded"});
}

TEST_F(ImageFiles, LoadEmptiesTheListingBox)
{
    // The listing is kept apart from the status lines and needs its own check that a load clears
    // it.
    status.addListing("0000: 00 ");
    load("a.bin", "A");
    EXPECT_TRUE(status.listingLines().empty());
}

struct ProposalCase {
    std::string fileName;
    std::string proposedName;
    // The index follows the extension: 1 for rom, 2 for hex, 3 for bin, 4 for txt, and 0 for one
    // that is not known.
    int filterIndex;
};

class SaveProposals : public ImageFiles, public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(SaveProposals, NameTheLoadedFileWithoutFolderAndExtension)
{
    // The contents "00" are not a HEX record and .dat is not a known format, yet both rows expect
    // a proposal. It depends on the file having data, not on the load succeeding.
    const LoadOutcome outcome = load(GetParam().fileName, "00");
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(outcome.saveProposal);
    EXPECT_EQ(outcome.saveProposal->fileName, GetParam().proposedName);
    EXPECT_EQ(outcome.saveProposal->filterIndex, GetParam().filterIndex);
}

// Only the last extension is removed, so blink.old.hex becomes blink.old and test.hex.hex becomes
// test.hex.
INSTANTIATE_TEST_SUITE_P(Image, SaveProposals,
                         ::testing::Values(ProposalCase{"blink.old.hex", "blink.old", 2},
                                           ProposalCase{"test.hex.hex", "test.hex", 2}, ProposalCase{"a.rom", "a", 1},
                                           ProposalCase{"a.bin", "a", 3}, ProposalCase{"a.txt", "a", 4},
                                           ProposalCase{"a.dat", "a", 0}));

TEST_F(ImageFiles, EmptyFileProposesNothing) { EXPECT_FALSE(load("empty.rom", "").saveProposal); }

TEST_F(ImageFiles, EachLoadDiscardsWhatItsFormatDoesNotCarry)
{
    // Loads one code byte, 10, and one protection entry, FF, placed under upper address 0010. Both
    // parts have to be present before a format that carries only one of them is loaded.
    load("p.hex", ":0100000010EF\r\n:020000040010EA\r\n:01000000FF00\r\n");
    load("p.txt", "W");
    EXPECT_EQ(image->CodeCount, 0);
    EXPECT_EQ(image->CodeBuffer[0], 0);
    // Fills both parts again, since the text file left no code, so that the rom load has
    // protection to discard.
    load("p.hex", ":0100000010EF\r\n:020000040010EA\r\n:01000000FF00\r\n");
    load("c.rom", "10");
    EXPECT_EQ(image->SecurityCount, 0);
    EXPECT_EQ(image->SecurityBuffer[0], 0);
}

// ---- Save ----------------------------------------------------------------

struct SaveCase {
    const char* name;
    std::string fileName;
    std::vector<uint8_t> code;
    std::vector<uint8_t> protection;
    Lines status;
};

class SaveFraming : public ImageFiles, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFraming, ReportsWhatTheFormatCarried)
{
    // Replaces the fixture's image before the save helper uses it.
    image = ImageWith(GetParam().code, GetParam().protection);
    const SaveOutcome outcome = save(GetParam().fileName);
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_TRUE(outcome.reloadEnabled());
    EXPECT_EQ(status.statusLines(), GetParam().status);
    EXPECT_TRUE(std::filesystem::exists(folder.file(GetParam().fileName)));
}

const std::vector<uint8_t> kCode{1, 2, 3};
const std::vector<uint8_t> kProtection{0xFF, 0xFF};

// Rom and bin carry code only, txt carries protection only, and hex carries both. A part that
// exists but does not fit the format is reported as ignored, while an absent part is reported as
// "No ..." only by formats that mention it: a rom without protection gives just the byte count.
INSTANTIATE_TEST_SUITE_P(
    Image, SaveFraming,
    ::testing::Values(
        SaveCase{"RomDropsProtection", "a.rom", kCode, kProtection, {"3 bytes saved.", "Protection data ignored!"}},
        SaveCase{"BinDropsProtection", "a.bin", kCode, kProtection, {"3 bytes saved.", "Protection data ignored!"}},
        SaveCase{"TxtDropsCode", "a.txt", kCode, kProtection, {"Code data ignored.", "Protection data saved."}},
        SaveCase{"HexCarriesBoth", "a.hex", kCode, kProtection, {"3 bytes saved.", "Protection data saved."}},
        SaveCase{"HexWithoutProtection", "a.hex", kCode, {}, {"3 bytes saved.", "No protection data."}},
        SaveCase{"TxtWithoutProtection", "a.txt", kCode, {}, {"Code data ignored.", "No protection data."}},
        SaveCase{"RomWithoutProtection", "a.rom", kCode, {}, {"3 bytes saved."}},
        SaveCase{"HexProtectionOnly", "a.hex", {}, kProtection, {"No code data.", "Protection data saved."}},
        SaveCase{"TxtEmptyImage", "a.txt", {}, {}, {"No code data.", "No protection data."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFiles, ProtectionOnlyHexHasNeitherCodeNorChecksumRegion)
{
    image = ImageWith({}, {0x1B});
    save("p.hex");
    // The first record sets upper address 0010, where protection is kept, and the second holds the
    // entry: 01 + 1B = 1C, so its check byte is E4. There is no record for address 0000 and none
    // for the checksum under 0020.
    EXPECT_EQ(ReadFile(folder.file("p.hex")), ":020000040010EA\r\n:010000001BE4\r\n:00000001ff\r\n");
}

TEST_F(ImageFiles, NameWithoutExtensionTakesTheFiltersAndReloadReadsItBack)
{
    image = ImageWith(kCode, kProtection);
    // Filter 2 stands for hex, so the name becomes image.hex. Callers have to go on with the
    // returned name, as the reload below does, because the one they passed in does not exist on
    // disk.
    const SaveOutcome saved = save("image", 2);
    EXPECT_EQ(saved.fileName, folder.file("image.hex"));
    EXPECT_TRUE(saved.nameTaken());

    const LoadOutcome loaded = LoadImageFile(saved.fileName, *image, status);
    EXPECT_TRUE(loaded.reachedEnd());
    EXPECT_EQ(status.statusLines(), (Lines{"3 bytes loaded.", "File contains Security Bits. "}));
}

TEST_F(ImageFiles, UnknownExtensionWritesNothing)
{
    image = ImageWith(kCode);
    // "a." counts as having the extension ".", so the filter does not supply one and the save is
    // refused like the others.
    for (const std::string name : {"a.HEX", "a.dat", "a."}) {
        const SaveOutcome outcome = save(name);
        EXPECT_EQ(outcome.status, SaveStatus::Refused);
        EXPECT_FALSE(outcome.nameTaken());
        EXPECT_EQ(status.statusLines().at(0), "File not saved");
        EXPECT_FALSE(std::filesystem::exists(folder.file(name))) << name;
    }
    // Each save replaces the lines of the one before, so these belong to the last name, "a.".
    EXPECT_EQ(status.statusLines(), (Lines{"File not saved", "Unknown file format (\".\"): nothing written."}));
}

TEST_F(ImageFiles, CodeAbove64KiBIsNotSavedAsHexButAsBinary)
{
    // One byte more than the 65536 that fit. Raising the count is enough, because the size is what
    // the refusal depends on.
    image->CodeCount = 65537;
    EXPECT_EQ(save("big.hex").status, SaveStatus::Refused);
    EXPECT_FALSE(std::filesystem::exists(folder.file("big.hex")));
    EXPECT_EQ(status.statusLines(),
              (Lines{"File not saved", "An Intel HEX image holds at most 65536 bytes; this one has 65537."}));
    // The same image goes through as binary, so the limit belongs to the HEX format and not to the
    // image.
    EXPECT_EQ(save("big.bin").status, SaveStatus::Saved);
}

TEST_F(ImageFiles, UnopenableTargetsGiveFileNotOpen)
{
    WriteFile(folder.file("plain"), "a file, not a folder");
    std::filesystem::create_directory(folder.file("dir.rom"));
    // Three ways a target cannot be opened: its parent is a plain file, its parent does not exist,
    // or the target is itself a folder.
    for (const std::string name : {"plain/a.rom", "missing/a.rom", "dir.rom"}) {
        const SaveOutcome outcome = save(name);
        EXPECT_EQ(outcome.status, SaveStatus::NotOpened) << name;
        EXPECT_FALSE(outcome.nameTaken()) << "the window keeps naming the file it had";
        EXPECT_FALSE(outcome.reloadEnabled());
        EXPECT_EQ(status.statusLines(), Lines{"File not open"});
    }
    // The failed save must not have removed the folder or put a file in its place.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("dir.rom")));
}

TEST_F(ImageFiles, ReplacingKeepsPermissionsAndSymbolicLinks)
{
    image = ImageWith(kCode);
    WriteFile(folder.file("real.bin"), "old");
    ::chmod(folder.file("real.bin").c_str(), 0640);
    // The link target is relative and resolves in the folder of the link itself.
    std::filesystem::create_symlink("real.bin", folder.file("link.bin"));

    EXPECT_EQ(save("link.bin").status, SaveStatus::Saved);
    // Renaming a new file onto the link's own path would replace the link with a regular file and
    // leave real.bin with the old contents. The save has to follow the link and replace what it
    // points to.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.bin")));
    EXPECT_EQ(ReadFile(folder.file("real.bin")), std::string("\1\2\3", 3));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("real.bin").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions to compare with the
    // 0640 set above.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Exactly these two names may remain, so a leftover temporary file would fail here.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.bin", "real.bin"}));
}

// A save whose write, sync, close or rename fails keeps the file there was.
struct FailingStep {
    const char* name;
    // A function that builds the set, so each test starts from the system calls with one step
    // replaced.
    FileWriteCalls (*calls)();
    // The error text expected inside the "Write error" line, without its final period.
    std::string reason;
};

FileWriteCalls FailWriteHalfway()
{
    auto calls = FileWriteCalls::System();
    // The first call writes half and reports a short count, which makes the caller come back for
    // the rest; that second call then fails as a full disk would. The file is therefore partly
    // written when the error arrives.
    calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
        // Static because the lambda captures nothing and must still remember the earlier call.
        static bool wroteOnce = false;
        // With a single byte, half would be zero, so such a write goes straight to the failure.
        if (!wroteOnce && size > 1) {
            wroteOnce = true;
            return ::write(fd, data, size / 2);
        }
        // Cleared on failure, because the flag outlives the test and the next save using this
        // function must again start with a half write.
        wroteOnce = false;
        errno = ENOSPC;
        return -1;
    };
    return calls;
}

FileWriteCalls FailWriteWithoutProgress()
{
    auto calls = FileWriteCalls::System();
    // Returns zero and sets no errno, so the caller has to treat no progress as an error and
    // supply the reason itself. A loop that merely retried would not end.
    calls.write = [](int, const void*, size_t) -> ssize_t { return 0; };
    return calls;
}

FileWriteCalls FailSync()
{
    auto calls = FileWriteCalls::System();
    calls.sync = [](int) {
        errno = EIO;
        return -1;
    };
    return calls;
}

FileWriteCalls FailClose()
{
    auto calls = FileWriteCalls::System();
    // Closes the descriptor for real so that the test does not leak it, and sets errno afterwards
    // because the real call may change it.
    calls.close = [](int fd) {
        ::close(fd);
        errno = EDQUOT;
        return -1;
    };
    return calls;
}

FileWriteCalls FailRename()
{
    auto calls = FileWriteCalls::System();
    // By this step the new contents have been written, synced and closed, so what remains to be
    // tested is that the finished temporary file is removed and the old one stays.
    calls.rename = [](const char*, const char*) {
        errno = EXDEV;
        return -1;
    };
    return calls;
}

class FailedSave : public ImageFiles, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(FailedSave, KeepsTheOldFileAndSaysSo)
{
    // 5000 bytes give the write enough data to be split in half.
    image = ImageWith(testing::RandomBytes(5000, 1));
    WriteFile(folder.file("keep.rom"), "old contents");

    const SaveOutcome outcome = save("keep.rom", 1, GetParam().calls());

    EXPECT_EQ(outcome.status, SaveStatus::NotWritten);
    EXPECT_FALSE(outcome.reloadEnabled());
    // The third line appears only because keep.rom existed before; the next test expects it to be
    // missing.
    EXPECT_EQ(status.statusLines(),
              (Lines{"File not saved", "Write error: " + GetParam().reason + ".", "The previous file is unchanged."}));
    EXPECT_EQ(ReadFile(folder.file("keep.rom")), "old contents");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"keep.rom"}) << "no temporary file left behind";
}

TEST_P(FailedSave, LeavesNoFileWhereThereWasNone)
{
    image = ImageWith(testing::RandomBytes(5000, 1));
    EXPECT_EQ(save("new.rom", 1, GetParam().calls()).status, SaveStatus::NotWritten);
    EXPECT_EQ(status.statusLines().size(), 2u) << "no previous file to mention";
    // An empty folder shows that neither the target nor a temporary file was left.
    EXPECT_TRUE(folder.entries().empty());
}

// The reasons are the Linux system texts for the errno each function sets. The write without
// progress sets none and is expected to read like a full disk.
INSTANTIATE_TEST_SUITE_P(Image, FailedSave,
                         ::testing::Values(FailingStep{"DiskFullHalfway", FailWriteHalfway, "No space left on device"},
                                           FailingStep{"WriteMakesNoProgress", FailWriteWithoutProgress,
                                                       "No space left on device"},
                                           FailingStep{"Sync", FailSync, "Input/output error"},
                                           FailingStep{"Close", FailClose, "Disk quota exceeded"},
                                           FailingStep{"Rename", FailRename, "Invalid cross-device link"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vendrix
