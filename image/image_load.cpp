// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/image_files.h"

#include "image/binary_image.h"
#include "image/file_format.h"
#include "image/file_pieces.h"
#include "image/flash_security.h"
#include "image/hex_rom.h"
#include "image/intel_hex.h"

#include <exception>
#include <limits>
#include <memory>

namespace vendrix {

namespace {

constexpr int64_t kWholeFile = std::numeric_limits<int64_t>::max();

struct ReaderResult {
    bool readFailed = false; // the system refused a read part way
    bool reachedEnd = true;
    bool suspicious = false;
};

// Past the buffer's capacity every further byte lands on its last cell, so a
// binary file's image is its head and its last byte: the rest is never read.
void ReadBinaryFile(InputFile& file, Image& image, ReaderResult& result)
{
    auto append = [&](std::string_view piece) {
        ReadBinaryImage(piece, image);
        return true;
    };
    result.readFailed = !file.readPieces(kMaxCodeCount, append);
    if (result.readFailed || file.length() <= kMaxCodeCount)
        return;
    uint8_t last = 0;
    if (file.readByteAt(file.length() - 1, last))
        AppendCodeByte(image, last);
    else // the file shrank meanwhile: take whatever is still there
        result.readFailed = !file.readPieces(kWholeFile, append);
}

ReaderResult RunReader(ImageFormat format, InputFile& file, Image& image, StatusSink& status)
{
    ReaderResult result;
    switch (format) {
    case ImageFormat::HexRom: {
        HexRomReader reader(image);
        result.readFailed = !file.readPieces(kWholeFile, [&](std::string_view piece) {
            reader.feed(piece);
            return true;
        });
        result.suspicious = reader.finish();
        break;
    }
    case ImageFormat::IntelHex: {
        IntelHexReader reader(image, status);
        result.readFailed = !file.readPieces(kWholeFile, [&](std::string_view piece) { return reader.feed(piece); });
        result.reachedEnd = reader.finish();
        break;
    }
    case ImageFormat::Binary: ReadBinaryFile(file, image, result); break;
    case ImageFormat::FlashSecurity: {
        FlashSecurityReader reader(image);
        result.readFailed = !file.readPieces(kWholeFile, [&](std::string_view piece) {
            reader.feed(piece);
            return true;
        });
        reader.finish();
        // Prose saved as .txt would otherwise give its U, F, R and W letters as protection.
        if (reader.strayLine() > 0) {
            status.addStatusLine("Line " + std::to_string(reader.strayLine()) + " is not a protection listing line.");
            result.reachedEnd = false;
        }
        break;
    }
    case ImageFormat::Unknown: break;
    }
    return result;
}

void ReportSummary(const ReaderResult& result, Image& image, StatusSink& status)
{
    if (!result.reachedEnd) {
        status.addStatusLine("Loading terminated.");
        image.CodeCount = 0;
        image.SecurityCount = 0;
    } else {
        status.addStatusLine(std::to_string(image.CodeCount) + " bytes loaded.");
    }
    if (result.suspicious)
        status.addStatusLine("Possible incorrect data!");
    if (image.SecurityCount > 0)
        status.addStatusLine("File contains Security Bits. ");
}

LoadOutcome NotLoaded(const std::string& reason, Image& image, StatusSink& status)
{
    EmptyImageForLoad(image);
    status.setStatus("File not loaded");
    LoadOutcome outcome;
    outcome.status = LoadStatus::NotOpened;
    outcome.reason = reason;
    return outcome;
}

LoadOutcome LoadOpenedFile(const std::string& path, InputFile& file, Image& image, StatusSink& status)
{
    LoadOutcome outcome;
    if (file.length() < 1) {
        status.setStatus("No data in file");
        outcome.status = LoadStatus::NoData;
        return outcome;
    }

    const ImageFormat format = FormatForFileName(path);
    outcome.saveProposal = SaveProposal{FileNameWithoutExtension(path), FilterIndexForFormat(format)};
    const ReaderResult result = RunReader(format, file, image, status);
    if (result.readFailed)
        return NotLoaded(file.error(), image, status);
    if (image.SecurityCount == kSecurityNone)
        image.SecurityCount = 0;

    if (format == ImageFormat::Unknown) {
        status.setStatus(UnknownFormatText(path) + ": nothing loaded.");
        outcome.status = LoadStatus::UnknownFormat;
        return outcome;
    }
    ReportSummary(result, image, status);
    outcome.status = result.reachedEnd ? LoadStatus::Loaded : LoadStatus::Terminated;
    return outcome;
}

} // namespace

LoadOutcome LoadImageFile(const std::string& path, Image& image, StatusSink& status)
{
    // The file is read into an image of its own: one that cannot be read
    // whole leaves the caller's image as it was, which may be the only copy
    // of a part's firmware.
    auto loaded = std::make_unique<Image>();
    LoadOutcome outcome;
    try {
        EmptyImageForLoad(*loaded);
        status.setStatus("");

        InputFile file(path);
        outcome = file.opened() ? LoadOpenedFile(path, file, *loaded, status)
                                : NotLoaded(file.error(), *loaded, status);
    } catch (const std::exception& error) {
        outcome = NotLoaded(error.what(), *loaded, status);
    } catch (...) {
        outcome = NotLoaded("Unexpected error", *loaded, status);
    }
    if (outcome.reachedEnd()) {
        status.clearListing();
        image = *loaded;
    }
    return outcome;
}

} // namespace vendrix
