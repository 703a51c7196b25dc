// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of the four image file formats a file name stands for, and the
// file-name splitting the load and save commands need. The extension is the
// name's text from its last dot on, compared case-sensitively.

#include <string>

namespace vendrix {

enum class ImageFormat {
    Unknown,
    HexRom,        // ".rom", filter 1
    IntelHex,      // ".hex", filter 2
    Binary,        // ".bin", filter 3
    FlashSecurity, // ".txt", filter 4
};

// The file's name without its folder.
std::string FileNameWithoutFolder(const std::string& path);
// The name's text from its last dot on, or "" when the name has no dot.
std::string FileExtension(const std::string& path);
// The name without its folder and without its extension.
std::string FileNameWithoutExtension(const std::string& path);

ImageFormat FormatForExtension(const std::string& extension);
ImageFormat FormatForFileName(const std::string& path);

// "Unknown file format (".xyz")" or "Unknown file format (no extension)".
std::string UnknownFormatText(const std::string& path);

// The file dialogs' filter index of a format: 1..4, or 0 for Unknown.
int FilterIndexForFormat(ImageFormat format);
// ".rom", ".hex", ".bin" or ".txt" for filter index 1..4, "" otherwise.
std::string ExtensionForFilterIndex(int filterIndex);

} // namespace vendrix
