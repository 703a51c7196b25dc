// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the image tests: a scratch folder, whole-file access and
// small images built from byte lists.

#include "image/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vendrix::testing {

// A fresh folder per test, removed afterwards.
class ScratchFolder {
public:
    // Creates the folder at once. The random number keeps runs of the same test apart; outside a
    // running test, where gtest has no info, the name uses "test".
    ScratchFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("vendrix-") + (info ? info->name() : "test") + "-" +
                           std::to_string(std::random_device{}());
        // Parameterized test names hold a slash: "Reads/0" would make a nested folder of which the
        // destructor removes only the inner one, so it becomes "Reads_0".
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    // A copy would remove the same folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // Names of every entry in the folder, for spotting stray temporary files.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order; sorting lets a test compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that can't be opened gives an empty string, just as an empty file does.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both lists must fit the image's buffers, as the copies run for the full length of each list.
// Leaving out protection sets SecurityCount to 0.
inline std::unique_ptr<Image> ImageWith(const std::vector<uint8_t>& code, const std::vector<uint8_t>& protection = {})
{
    auto image = std::make_unique<Image>();
    std::copy(code.begin(), code.end(), image->CodeBuffer.begin());
    image->CodeCount = static_cast<int32_t>(code.size());
    std::copy(protection.begin(), protection.end(), image->SecurityBuffer.begin());
    image->SecurityCount = static_cast<int32_t>(protection.size());
    return image;
}

// An image emptied the way a load starts, ready for a reader.
inline std::unique_ptr<Image> LoadTarget()
{
    auto image = std::make_unique<Image>();
    EmptyImageForLoad(*image);
    return image;
}

// The same seed gives the same bytes on every platform, since the standard fixes the mt19937
// sequence. Each byte is the low 8 bits of one draw.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(engine());
    return bytes;
}

// Returns just the counted bytes, not the whole buffer; a negative count is raised to 0 and gives
// an empty vector instead of an invalid range.
inline std::vector<uint8_t> CodeOf(const Image& image)
{
    return {image.CodeBuffer.begin(), image.CodeBuffer.begin() + std::max(image.CodeCount, 0)};
}

inline std::vector<uint8_t> ProtectionOf(const Image& image)
{
    return {image.SecurityBuffer.begin(), image.SecurityBuffer.begin() + std::max(image.SecurityCount, 0)};
}

} // namespace vendrix::testing
