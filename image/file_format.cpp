// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/file_format.h"

#include <array>

namespace vendrix {

namespace {

// Splits paths at the last slash and last dot, and links extensions, formats and dialog filter
// indexes through one table. The folder is removed before the dot is sought, so a dot in a folder
// name never passes for an extension. A table entry's position is its filter index, so reordering
// entries changes what the dialogs select.
struct FormatEntry {
    const char* extension;
    ImageFormat format;
};

// In filter-index order: entry k has filter index k + 1.
constexpr std::array<FormatEntry, 4> kFormats{{
    {".rom", ImageFormat::HexRom},
    {".hex", ImageFormat::IntelHex},
    {".bin", ImageFormat::Binary},
    {".txt", ImageFormat::FlashSecurity},
}};

} // namespace

std::string FileNameWithoutFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileExtension(const std::string& path)
{
    const std::string name = FileNameWithoutFolder(path);
    const size_t dot = name.rfind('.');
    // "fw.v2.bin" gives ".bin", and "fw." gives ".", which is not empty yet matches no format.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string FileNameWithoutExtension(const std::string& path)
{
    const std::string name = FileNameWithoutFolder(path);
    // The extension is a tail of the name, so the subtraction cannot go below zero.
    return name.substr(0, name.size() - FileExtension(name).size());
}

ImageFormat FormatForExtension(const std::string& extension)
{
    for (const auto& entry : kFormats) {
        if (extension == entry.extension)
            return entry.format;
    }
    return ImageFormat::Unknown;
}

ImageFormat FormatForFileName(const std::string& path) { return FormatForExtension(FileExtension(path)); }

std::string UnknownFormatText(const std::string& path)
{
    const std::string extension = FileExtension(path);
    return "Unknown file format (" + (extension.empty() ? std::string("no extension") : "\"" + extension + "\"") + ")";
}

int FilterIndexForFormat(ImageFormat format)
{
    for (size_t k = 0; k < kFormats.size(); ++k) {
        if (kFormats[k].format == format)
            return static_cast<int>(k) + 1;
    }
    // Unknown has no table entry and ends here.
    return 0;
}

std::string ExtensionForFilterIndex(int filterIndex)
{
    // The range check must come before the index is lowered by one.
    if (filterIndex < 1 || filterIndex > static_cast<int>(kFormats.size()))
        return {};
    return kFormats[filterIndex - 1].extension;
}

} // namespace vendrix
