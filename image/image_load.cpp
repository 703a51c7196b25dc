#include "image/image_files.h"

#include "image/binary_image.h"
#include "image/file_format.h"
#include "image/flash_security.h"
#include "image/hex_rom.h"
#include "image/intel_hex.h"

namespace vendrix {

namespace {

struct ReaderResult {
    bool reachedEnd = true;
    bool suspicious = false;
};

ReaderResult RunReader(ImageFormat format, std::string_view bytes, Image& image, StatusSink& status)
{
    ReaderResult result;
    switch (format) {
    case ImageFormat::HexRom: result.suspicious = ReadHexRom(bytes, image); break;
    case ImageFormat::IntelHex: result.reachedEnd = ReadIntelHex(bytes, image, status); break;
    case ImageFormat::Binary: ReadBinaryImage(bytes, image); break;
    case ImageFormat::FlashSecurity: ReadFlashSecurity(bytes, image); break;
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

} // namespace

LoadOutcome LoadImageFile(const std::string& path, Image& image, StatusSink& status)
{
    LoadOutcome outcome;
    EmptyImageForLoad(image);
    status.clearListing();
    status.setStatus("");

    const FileReadResult file = ReadWholeFile(path);
    if (!file.opened) {
        status.setStatus("File not loaded");
        outcome.status = LoadStatus::NotOpened;
        outcome.reason = file.error;
        return outcome;
    }
    if (file.bytes.empty()) {
        status.setStatus("No data in file");
        outcome.status = LoadStatus::NoData;
        return outcome;
    }

    const ImageFormat format = FormatForFileName(path);
    outcome.saveProposal = SaveProposal{FileNameWithoutExtension(path), FilterIndexForFormat(format)};
    const ReaderResult result = RunReader(format, file.bytes, image, status);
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

} // namespace vendrix
