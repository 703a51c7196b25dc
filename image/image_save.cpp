// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/image_files.h"

#include "image/binary_image.h"
#include "image/file_format.h"
#include "image/flash_security.h"
#include "image/hex_rom.h"
#include "image/intel_hex.h"

#include <exception>

namespace vendrix {

namespace {

// Saves an image by settling the file name, taking the format from its extension, refusing what
// that format cannot take, and passing the complete contents to ReplaceWholeFile. The result goes
// both to the status sink and into the returned SaveOutcome. Exceptions raised on the way are
// caught at the public entry and become a NotWritten outcome.
std::string FileContents(ImageFormat format, const Image& image)
{
    switch (format) {
    case ImageFormat::HexRom: return WriteHexRom(image);
    case ImageFormat::IntelHex: return WriteIntelHex(image);
    case ImageFormat::Binary: return WriteBinaryImage(image);
    case ImageFormat::FlashSecurity: return WriteFlashSecurity(image);
    case ImageFormat::Unknown: break;
    }
    // Unknown would give empty contents, so RefusalReason has to turn it away before this is
    // called.
    return {};
}

// Why a save is not even attempted, or "" when it may go ahead.
std::string RefusalReason(ImageFormat format, const std::string& fileName, const Image& image)
{
    if (format == ImageFormat::Unknown)
        return UnknownFormatText(fileName) + ": nothing written.";
    // Intel HEX is the one format with a size check here.
    if (format == ImageFormat::IntelHex && !IntelHexCanHold(image))
        return "An Intel HEX image holds at most " + std::to_string(kIntelHexMaxCodeCount) + " bytes; this one has " +
               std::to_string(image.CodeCount) + ".";
    return {};
}

void ReportSaved(ImageFormat format, const Image& image, StatusSink& status)
{
    // The empty case is tested first, so an image with protection but no code reports "No code
    // data." even when saved as a security listing.
    if (image.CodeCount <= 0)
        status.setStatus("No code data.");
    else if (format == ImageFormat::FlashSecurity)
        status.setStatus("Code data ignored.");
    else
        status.setStatus(std::to_string(image.CodeCount) + " bytes saved.");

    // These two formats get a protection line either way; the others get one only when existing
    // protection data is left out of the file.
    const bool carriesProtection = format == ImageFormat::IntelHex || format == ImageFormat::FlashSecurity;
    if (carriesProtection)
        status.addStatusLine(image.SecurityCount > 0 ? "Protection data saved." : "No protection data.");
    else if (image.SecurityCount > 0)
        status.addStatusLine("Protection data ignored!");
}

void ReportNotWritten(const ReplaceResult& result, StatusSink& status)
{
    status.setStatus("File not saved");
    status.addStatusLine("Write error: " + result.reason + ".");
    // Said only if there was an earlier file to keep.
    if (result.hadOldFile)
        status.addStatusLine("The previous file is unchanged.");
}

SaveOutcome SaveWithoutCatching(const std::string& path, int filterIndex, const Image& image, StatusSink& status,
                                const FileWriteCalls& calls)
{
    SaveOutcome outcome;
    // The name must be final before the format is derived: "dump" with filter 3 becomes "dump.bin"
    // and is saved as binary. With filter 0 it stays "dump" and is refused as unknown.
    outcome.fileName = SaveFileName(path, filterIndex);
    const ImageFormat format = FormatForFileName(outcome.fileName);

    const std::string refusal = RefusalReason(format, outcome.fileName, image);
    // Returns before any contents are built or the target file is touched.
    if (!refusal.empty()) {
        status.setStatus("File not saved");
        status.addStatusLine(refusal);
        outcome.status = SaveStatus::Refused;
        return outcome;
    }

    // The contents are built in full before the call starts, so an exception while formatting
    // leaves the old file alone.
    const ReplaceResult result = ReplaceWholeFile(outcome.fileName, FileContents(format, image), calls);
    outcome.reason = result.reason;
    switch (result.status) {
    case ReplaceStatus::Replaced:
        ReportSaved(format, image, status);
        outcome.status = SaveStatus::Saved;
        break;
    case ReplaceStatus::NotOpened:
        // The system's reason is not shown here; it reaches the caller through outcome.reason.
        status.setStatus("File not open");
        outcome.status = SaveStatus::NotOpened;
        break;
    case ReplaceStatus::NotWritten:
        ReportNotWritten(result, status);
        outcome.status = SaveStatus::NotWritten;
        break;
    }
    return outcome;
}

// A failure the system raised rather than reported: nothing is known to be
// written, and the old file, if any, is still in place.
SaveOutcome NotSaved(const std::string& path, int filterIndex, const std::string& reason, StatusSink& status)
{
    SaveOutcome outcome;
    // The outcome begun inside the try block is lost when an exception leaves it, so the name is
    // worked out again from the same inputs.
    outcome.fileName = SaveFileName(path, filterIndex);
    outcome.status = SaveStatus::NotWritten;
    outcome.reason = reason;
    status.setStatus("File not saved");
    status.addStatusLine("Write error: " + reason + ".");
    return outcome;
}

} // namespace

std::string SaveFileName(const std::string& path, int filterIndex)
{
    // An extension already typed wins over the filter: "a.hex" with filter 3 stays "a.hex" and is
    // written as Intel HEX.
    return FileExtension(path).empty() ? path + ExtensionForFilterIndex(filterIndex) : path;
}

SaveOutcome SaveImageFile(const std::string& path, int filterIndex, const Image& image, StatusSink& status,
                          const FileWriteCalls& calls)
{
    try {
        return SaveWithoutCatching(path, filterIndex, image, status, calls);
    } catch (const std::exception& error) {
        return NotSaved(path, filterIndex, error.what(), status);
    } catch (...) {
        // Catches what does not derive from std::exception and so has no text to pass on.
        return NotSaved(path, filterIndex, "Unexpected error", status);
    }
}

} // namespace vendrix
