// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/caption.h"

#include "image/file_format.h"

namespace vendrix {

namespace {
// Cuts a caption right after this mark before adding a file name, so a new suffix replaces the old
// one.
const std::string kCutMark = "CH341A";
} // namespace

std::string CaptionWithoutFile(const std::string& caption)
{
    const size_t at = caption.find(kCutMark);
    // A mark at 4 keeps 4 + 6 characters.
    return at == std::string::npos ? caption : caption.substr(0, at + kCutMark.size());
}

std::string CaptionWithFile(const std::string& caption, const std::string& path)
{
    return CaptionWithoutFile(caption) + " - " + FileNameWithoutFolder(path);
}

} // namespace vendrix
