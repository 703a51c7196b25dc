// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are not image files, and files far larger than any image: they
// load in bounded memory and time to the result a byte-by-byte reader gives,
// anything but a regular file is refused at once with the system's reason,
// and a save gives its reason whenever it cannot open its file.

#include "common/status_log.h"
#include "image/binary_image.h"
#include "image/flash_security.h"
#include "image/hex_rom.h"
#include "image/image_files.h"
#include "image/intel_hex.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace vendrix {
namespace {

using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

class OddFiles : public ::testing::Test {
protected:
    LoadOutcome load(const std::string& path) { return LoadImageFile(path, *image, status); }

    void expectRefused(const LoadOutcome& outcome, const std::string& reason)
    {
        EXPECT_EQ(outcome.status, LoadStatus::NotOpened);
        EXPECT_EQ(outcome.reason, reason);
        EXPECT_EQ(status.statusLines(), Lines{"File not loaded"});
        // The image loaded before is kept whole.
        EXPECT_EQ(image->CodeCount, 3);
        EXPECT_EQ(image->CodeBuffer[2], 3);
        EXPECT_EQ(image->SecurityCount, 1);
        EXPECT_FALSE(outcome.viewNeedsRebuild());
    }

    testing::ScratchFolder folder;
    std::unique_ptr<Image> image = testing::ImageWith({1, 2, 3}, {0xFF});
    StatusLog status;
};

// ---- Not regular files ----------------------------------------------------

TEST_F(OddFiles, MissingFileAndFolderGiveTheSystemsReason)
{
    expectRefused(load(folder.file("missing.hex")), "No such file or directory");
    status = StatusLog();
    std::filesystem::create_directory(folder.file("dir.bin"));
    expectRefused(load(folder.file("dir.bin")), "Is a directory");
}

TEST_F(OddFiles, DevicesAreRefusedWithoutReading)
{
    // /dev/zero would never end and /dev/null never begin.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        status = StatusLog();
        expectRefused(load(device), "Is a device, not a regular file");
    }
}

TEST_F(OddFiles, SocketIsRefused)
{
    const std::string path = folder.file("s.hex");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    expectRefused(load(path), "Is a socket, not a regular file");
    ::close(fd);
}

TEST_F(OddFiles, FifoWithoutWriterIsRefusedAtOnce)
{
    const std::string path = folder.file("pipe.bin");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto loading = std::async(std::launch::async, [&] { return load(path); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the blocked open so the test can fail instead of hanging.
        const int release = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        loading.wait();
        ::close(release);
        FAIL() << "loading a FIFO blocked";
    }
    expectRefused(loading.get(), "Is a FIFO, not a regular file");
}

TEST_F(OddFiles, SymbolicLinkToAFileLoadsTheFile)
{
    WriteFile(folder.file("real.rom"), "12 34");
    std::filesystem::create_symlink(folder.file("real.rom"), folder.file("link.rom"));
    EXPECT_TRUE(load(folder.file("link.rom")).reachedEnd());
    EXPECT_EQ(testing::CodeOf(*image), (std::vector<uint8_t>{0x12, 0x34}));
}

// ---- Large files ------------------------------------------------------------

// What reading every byte of `contents` one by one gives, the way the formats
// define it; the load must reach the same image however it reads the file. A
// file that stops the reader leaves `before` as it was.
std::unique_ptr<Image> ReadByteByByte(const std::string& fileName, const std::string& contents, StatusLog& lines,
                                      const Image& before)
{
    auto image = testing::LoadTarget();
    if (fileName.ends_with(".bin"))
        ReadBinaryImage(contents, *image);
    else if (fileName.ends_with(".rom"))
        ReadHexRom(contents, *image);
    else if (fileName.ends_with(".txt"))
        ReadFlashSecurity(contents, *image);
    else if (!ReadIntelHex(contents, *image, lines))
        *image = before;
    if (image->SecurityCount == kSecurityNone)
        image->SecurityCount = 0;
    return image;
}

struct LargeCase {
    const char* name;
    std::string fileName;
    std::string contents;
};

std::string Repeated(const std::string& unit, size_t times)
{
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Bytes whose value tells their position apart, so a lost or doubled piece shows.
std::string Counting(size_t length)
{
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return out;
}

class LargeFiles : public OddFiles, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeFiles, LoadLikeAByteByByteReader)
{
    const std::string path = folder.file(GetParam().fileName);
    WriteFile(path, GetParam().contents);
    StatusLog expectedLines;
    const auto expected = ReadByteByByte(GetParam().fileName, GetParam().contents, expectedLines, *image);

    load(path);
    EXPECT_EQ(image->CodeCount, expected->CodeCount);
    EXPECT_EQ(image->SecurityCount, expected->SecurityCount);
    EXPECT_TRUE(image->CodeBuffer == expected->CodeBuffer);
    EXPECT_TRUE(image->SecurityBuffer == expected->SecurityBuffer);
    for (const std::string& line : expectedLines.statusLines())
        EXPECT_NE(std::find(status.statusLines().begin(), status.statusLines().end(), line), status.statusLines().end())
            << line;
}

// A run of hex digits, a record and a comment each straddle the 64 KiB
// boundaries where a piece-wise reader splits the file.
INSTANTIATE_TEST_SUITE_P(
    Image, LargeFiles,
    ::testing::Values(
        LargeCase{"BinaryOneShortOfFull", "a.bin", Counting(262406)},
        LargeCase{"BinaryFull", "a.bin", Counting(262407)}, LargeCase{"BinaryOneOver", "a.bin", Counting(262408)},
        LargeCase{"BinaryTwoOver", "a.bin", Counting(262409)}, LargeCase{"BinaryMuchLonger", "a.bin", Counting(700001)},
        LargeCase{"HexRomRunsAcrossPieces", "a.rom", Repeated("1234567 ", 40000) + "x"},
        LargeCase{"HexRomPastTheBuffer", "a.rom", Repeated("A5 5A\r\n", 200000) + "7"},
        LargeCase{"ListingCommentsAcrossPieces", "a.txt", Repeated("; Base Address\rUFRW w", 9000)},
        LargeCase{"IntelHexRecordsAcrossPieces", "a.hex",
                  Repeated(":0100000001FE\r\n; comment between records\r\n", 3000) + ":0100000002FD"},
        LargeCase{"IntelHexErrorLate", "a.hex", Repeated(":0100000001FE\r\n", 9000) + ":0100000001FF\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OddFiles, SparseBinaryOfGigabytesIsItsHeadAndItsLastByte)
{
    const std::string path = folder.file("huge.bin");
    const std::string head = Counting(kMaxCodeCount);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    constexpr off_t kLength = off_t{64} << 30; // 64 GiB, all but the ends unwritten
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, "\x5C", 1, kLength - 1), 1);
    ::close(fd);

    const auto start = std::chrono::steady_clock::now();
    const LoadOutcome outcome = load(path);
    ASSERT_TRUE(outcome.reachedEnd());
    // Reading the unwritten gigabytes would take minutes; the head and the last byte take no time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(status.statusLines(), Lines{"262407 bytes loaded."});
    EXPECT_EQ(std::string(image->CodeBuffer.begin(), image->CodeBuffer.begin() + kMaxCodeCount), head);
    EXPECT_EQ(image->CodeBuffer[kMaxCodeCount], 0x5C);
}

// ---- Saving -------------------------------------------------------------------

TEST_F(OddFiles, LongestLegalNameSavesAndLeavesNoTemporaryFile)
{
    const std::string name = std::string(251, 'n') + ".hex"; // 255 bytes: the system's limit
    const SaveOutcome outcome = SaveImageFile(folder.file(name), 0, *image, status);
    EXPECT_EQ(outcome.status, SaveStatus::Saved) << outcome.reason;
    EXPECT_EQ(folder.entries(), Lines{name});
    EXPECT_EQ(ReadFile(folder.file(name)).substr(0, 17), ":03000000010203F7");
}

TEST_F(OddFiles, SaveThatCannotOpenItsFileGivesTheReason)
{
    WriteFile(folder.file("plain"), "not a folder");
    std::filesystem::create_directory(folder.file("dir.rom"));
    ASSERT_EQ(::mkfifo(folder.file("pipe.rom").c_str(), 0600), 0);
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"missing/a.rom", "No such file or directory"},
        {"plain/a.rom", "Not a directory"},
        {"dir.rom", "Is a directory"},
        {"pipe.rom", "Is a FIFO, not a regular file"},
        {std::string(256, 'x') + ".rom", "File name too long"},
    };
    for (const auto& c : cases) {
        status = StatusLog();
        const SaveOutcome outcome = SaveImageFile(folder.file(c.name), 0, *image, status);
        EXPECT_EQ(outcome.status, SaveStatus::NotOpened) << c.name;
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
        EXPECT_EQ(status.statusLines(), Lines{"File not open"});
    }
}

} // namespace
} // namespace vendrix
