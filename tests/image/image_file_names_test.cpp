// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/caption.h"
#include "image/file_format.h"
#include "image/image_files.h"

#include <gtest/gtest.h>

namespace vendrix {
namespace {

// Checks the text functions that turn a path into an extension, a proposed name, a format, a save
// name or a window caption, without touching any file. Most groups run a table of cases through
// one fixture. An extension is the part from the last dot of the name, and dots in folders do not
// count. The dialog's filter index links formats to extensions.
struct NameCase {
    std::string path;
    std::string extension;
    std::string proposal; // name without folder and extension
    ImageFormat format;
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, SplitAtTheLastDotOfTheName)
{
    EXPECT_EQ(FileExtension(GetParam().path), GetParam().extension);
    EXPECT_EQ(FileNameWithoutExtension(GetParam().path), GetParam().proposal);
    EXPECT_EQ(FormatForFileName(GetParam().path), GetParam().format);
}

// In release.v2/image the dot belongs to the folder, so there is no extension, while a final dot
// is one by itself. The extension keeps its case, and the format lookup is case-sensitive: .HEX is
// Unknown.
INSTANTIATE_TEST_SUITE_P(
    Image, FileNames,
    ::testing::Values(NameCase{"/home/u/blink.old.hex", ".hex", "blink.old", ImageFormat::IntelHex},
                      NameCase{"test.hex.hex", ".hex", "test.hex", ImageFormat::IntelHex},
                      NameCase{"a.rom", ".rom", "a", ImageFormat::HexRom},
                      NameCase{"dir/a.bin", ".bin", "a", ImageFormat::Binary},
                      NameCase{"flashsecurity.txt", ".txt", "flashsecurity", ImageFormat::FlashSecurity},
                      NameCase{"IMAGE.HEX", ".HEX", "IMAGE", ImageFormat::Unknown},
                      NameCase{"image.Rom", ".Rom", "image", ImageFormat::Unknown},
                      NameCase{"release.v2/image", "", "image", ImageFormat::Unknown},
                      NameCase{"trailing.", ".", "trailing", ImageFormat::Unknown}));

TEST(FileFormats, FilterIndexMatchesTheDialogOrder)
{
    const std::vector<std::pair<ImageFormat, std::string>> order{{ImageFormat::HexRom, ".rom"},
                                                                 {ImageFormat::IntelHex, ".hex"},
                                                                 {ImageFormat::Binary, ".bin"},
                                                                 {ImageFormat::FlashSecurity, ".txt"}};
    // k counts from 0 and the filter index from 1, so k + 1 is checked in both directions.
    for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(FilterIndexForFormat(order[k].first), static_cast<int>(k) + 1);
        EXPECT_EQ(ExtensionForFilterIndex(static_cast<int>(k) + 1), order[k].second);
    }
    // 0 is left for a format without a filter, and an index past the four entries gives an empty
    // extension.
    EXPECT_EQ(FilterIndexForFormat(ImageFormat::Unknown), 0);
    EXPECT_EQ(ExtensionForFilterIndex(5), "");
}

struct SaveNameCase {
    std::string typed;
    int filterIndex;
    std::string written;
};

class SaveNames : public ::testing::TestWithParam<SaveNameCase> {};

TEST_P(SaveNames, OnlyANameWithoutExtensionGetsTheFiltersOne)
{
    EXPECT_EQ(SaveFileName(GetParam().typed, GetParam().filterIndex), GetParam().written);
}

// An extension already typed wins over the filter, even when it names another format or, like
// .HEX, none at all.
INSTANTIATE_TEST_SUITE_P(Image, SaveNames,
                         ::testing::Values(SaveNameCase{"/tmp/image", 2, "/tmp/image.hex"},
                                           SaveNameCase{"image", 1, "image.rom"}, SaveNameCase{"image", 3, "image.bin"},
                                           SaveNameCase{"image", 4, "image.txt"},
                                           SaveNameCase{"image.rom", 2, "image.rom"},
                                           SaveNameCase{"image.HEX", 2, "image.HEX"},
                                           SaveNameCase{"v1.2/image", 4, "v1.2/image.txt"}));

struct CaptionCase {
    std::string caption;
    std::string path;
    std::string expected;
};

class Captions : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(Captions, NameTheFileAfterTheBaseCaption)
{
    EXPECT_EQ(CaptionWithFile(GetParam().caption, GetParam().path), GetParam().expected);
}

// A caption that already names a file gets the new name in place of the old one, not behind it.
// The last case repeats CH341A inside the old file name, and the base caption must still come out
// whole.
INSTANTIATE_TEST_SUITE_P(
    Image, Captions,
    ::testing::Values(CaptionCase{"Vendrix CH341A", "/home/u/blink.hex", "Vendrix CH341A - blink.hex"},
                      CaptionCase{"Vendrix CH341A - blink.hex", "other.rom", "Vendrix CH341A - other.rom"},
                      CaptionCase{"Vendrix CH341A - CH341A.bin", "x.txt", "Vendrix CH341A - x.txt"}));

// The TEST_P cases run under Image/Captions, so this plain test can use the same suite name
// without the fixture.
TEST(Captions, ReadCutsBackToTheBaseCaption)
{
    EXPECT_EQ(CaptionWithoutFile("Vendrix CH341A - blink.hex"), "Vendrix CH341A");
    EXPECT_EQ(CaptionWithoutFile("Vendrix CH341A"), "Vendrix CH341A");
}

} // namespace
} // namespace vendrix
