// SPDX-License-Identifier: GPL-3.0-or-later
// Save and reload in all four formats: whatever a reader loaded (the first
// byte picks the format, the rest is the file) comes back with the same code
// bytes from every code format and the same protection from every protection
// format, without a warning.

#include "fuzz/fuzz_support.h"
#include "image/binary_image.h"
#include "image/flash_security.h"
#include "image/hex_rom.h"
#include "image/intel_hex.h"

namespace {

using namespace vendrix;
using namespace vendrix::fuzz;

std::string Write(ImageFormat format, const Image& image)
{
    switch (format) {
    case ImageFormat::HexRom: return WriteHexRom(image);
    case ImageFormat::IntelHex: return WriteIntelHex(image);
    case ImageFormat::Binary: return WriteBinaryImage(image);
    case ImageFormat::FlashSecurity: return WriteFlashSecurity(image);
    case ImageFormat::Unknown: break;
    }
    return {};
}

bool CarriesCode(ImageFormat format) { return format != ImageFormat::FlashSecurity; }
bool CarriesProtection(ImageFormat format)
{
    return format == ImageFormat::IntelHex || format == ImageFormat::FlashSecurity;
}

void CheckRoundTrip(ImageFormat format, const Image& original)
{
    if (format == ImageFormat::IntelHex && !IntelHexCanHold(original))
        return; // refused by the save, never written
    ReadResult copy = ReadAs(format, Write(format, original));
    FUZZ_CHECK(copy.reachedEnd);
    FUZZ_CHECK(!copy.suspicious);
    FUZZ_CHECK(copy.status.statusLines().empty());
    FinishLikeTheLoad(copy);
    if (CarriesCode(format))
        FUZZ_CHECK(CodeOf(*copy.image) == CodeOf(original));
    else
        FUZZ_CHECK(copy.image->CodeCount == 0);
    if (CarriesProtection(format))
        FUZZ_CHECK(ProtectionOf(*copy.image) == ProtectionOf(original));
    else
        FUZZ_CHECK(copy.image->SecurityCount == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    ReadResult loaded = ReadAs(FormatFromByte(data[0]), file);
    FinishLikeTheLoad(loaded);
    for (ImageFormat format : kFormats)
        CheckRoundTrip(format, *loaded.image);
    return 0;
}
