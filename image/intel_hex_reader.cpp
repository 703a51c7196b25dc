// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/intel_hex.h"

#include "image/hex_text.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vendrix {

namespace {

constexpr size_t kRecordLimit = 1000;    // a record may hold at most 999 bytes
constexpr size_t kHeaderAndChecksum = 5; // length, address (2), type, checksum
constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeLinearAddress = 0x04;

enum class Region { Code, Protection, Checksum };

} // namespace

class IntelHexRecords {
public:
    IntelHexRecords(Image& image, StatusSink& status) : image_(image), status_(status) {}

    // At the end of reading, or at a stop.
    void storeProtectionCount() { image_.SecurityCount = protectionCount_ > 0 ? protectionCount_ : 0; }

    // At the end of the file: text without a single record is no image
    // (prose saved as .hex), said with the first line that is not a record.
    bool foundRecords()
    {
        if (recordsFound_ > 0)
            return true;
        std::string message = "No Intel HEX record in the file";
        if (firstStrayLine_ > 0)
            message += " (line " + std::to_string(firstStrayLine_) + " is not one)";
        return fail(message + ".");
    }

    // One byte of the file; false stops reading.
    bool take(uint8_t c, bool lastByte)
    {
        if (c == '\n')
            ++line_;
        if (!inRecord_) {
            if (c == ':')
                openRecord();
            else if (firstStrayLine_ == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                firstStrayLine_ = line_ + 1;
            return true;
        }
        const int digit = HexDigitValue(c);
        if (digit >= 0)
            return takeDigit(digit);
        if (c == '\r' || c == '\n' || lastByte)
            return closeRecord();
        return fail("Incorrect symbol (line " + std::to_string(recordNumber_) + ").");
    }

private:
    void openRecord()
    {
        inRecord_ = true;
        record_.clear();
        heldDigit_.reset();
    }

    bool takeDigit(int digit)
    {
        if (!heldDigit_) {
            heldDigit_ = digit;
            return true;
        }
        record_.push_back(static_cast<uint8_t>(*heldDigit_ * 16 + digit));
        heldDigit_.reset();
        if (record_.size() >= kRecordLimit)
            return fail("Too long line " + std::to_string(recordNumber_) + ".");
        return true;
    }

    bool closeRecord()
    {
        if (record_.size() >= kHeaderAndChecksum)
            ++recordsFound_;
        const bool ok = record_.size() <= kHeaderAndChecksum || checkAndApply();
        inRecord_ = false;
        ++recordNumber_;
        return ok;
    }

    bool checkAndApply()
    {
        const std::string line = std::to_string(recordNumber_);
        if (static_cast<size_t>(record_[0]) != record_.size() - kHeaderAndChecksum)
            return fail("Incorrect record length (line " + line + ").");
        uint8_t sum = 0;
        for (uint8_t b : record_)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0)
            return fail("Incorrect record checksum (line " + line + ").");
        apply();
        return true;
    }

    void apply()
    {
        const uint8_t type = record_[3];
        const uint8_t* data = record_.data() + 4;
        const int count = record_[0];
        if (type == kTypeData)
            applyData(data, count);
        else if (type == kTypeLinearAddress && count == 2 && data[0] == 0x00)
            selectRegion(data[1]);
    }

    void applyData(const uint8_t* data, int count)
    {
        switch (region_) {
        case Region::Code: storeCode(data, count); break;
        case Region::Protection: storeProtection(data, count); break;
        case Region::Checksum: compareChecksum(data, count); break;
        }
    }

    void storeCode(const uint8_t* data, int count)
    {
        const int32_t address = record_[1] << 8 | record_[2];
        for (int k = 0; k < count; ++k) {
            image_.CodeBuffer[address + k] = data[k];
            codeSum_ += data[k];
        }
        if (address + count > image_.CodeCount)
            image_.CodeCount = address + count;
    }

    // Entries past the buffer's last valid one are dropped, once reported.
    void storeProtection(const uint8_t* data, int count)
    {
        for (int k = 0; k < count; ++k) {
            if (protectionCount_ < kMaxSecurityCount) {
                image_.SecurityBuffer[protectionCount_++] = data[k];
            } else if (!reportedProtectionOverflow_) {
                status_.addStatusLine("Protection data beyond " + std::to_string(kMaxSecurityCount) +
                                      " entries ignored.");
                reportedProtectionOverflow_ = true;
            }
        }
    }

    // A one-byte record cannot carry the 16-bit sum, so it never confirms it.
    void compareChecksum(const uint8_t* data, int count)
    {
        const bool matches = count >= 2 && static_cast<uint32_t>(data[0] << 8 | data[1]) == (codeSum_ & 0xFFFF);
        if (!matches)
            status_.addStatusLine("Possible wrong data (checksum error).");
    }

    void selectRegion(uint8_t upperAddressLow)
    {
        if (upperAddressLow == 0x10) {
            region_ = Region::Protection;
            protectionCount_ = 0;
        } else if (upperAddressLow == 0x20) {
            region_ = Region::Checksum;
        }
    }

    bool fail(const std::string& message)
    {
        status_.addStatusLine(message);
        return false;
    }

    Image& image_;
    StatusSink& status_;
    bool inRecord_ = false;
    std::vector<uint8_t> record_;
    std::optional<int> heldDigit_;
    int recordNumber_ = 1;
    int line_ = 0;           // line feeds seen
    int firstStrayLine_ = 0; // the first line with text outside a record (0: none)
    int recordsFound_ = 0;
    Region region_ = Region::Code;
    int32_t protectionCount_ = 0;
    bool reportedProtectionOverflow_ = false;
    uint32_t codeSum_ = 0;
};

IntelHexReader::IntelHexReader(Image& image, StatusSink& status)
    : records_(std::make_unique<IntelHexRecords>(image, status))
{
}

IntelHexReader::~IntelHexReader() = default;

// Each byte is taken once the next one has arrived, since a record may close
// on the file's last byte; finish() takes the held one as the last.
bool IntelHexReader::feed(std::string_view piece)
{
    for (char c : piece) {
        if (stopped_)
            break;
        if (held_ && !records_->take(*held_, false))
            stopped_ = true;
        held_ = static_cast<uint8_t>(c);
    }
    return !stopped_;
}

bool IntelHexReader::finish()
{
    if (!stopped_ && held_ && !records_->take(*held_, true))
        stopped_ = true;
    if (!stopped_ && !records_->foundRecords())
        stopped_ = true;
    held_.reset();
    records_->storeProtectionCount();
    return !stopped_;
}

bool ReadIntelHex(std::string_view file, Image& image, StatusSink& status)
{
    IntelHexReader reader(image, status);
    reader.feed(file);
    return reader.finish();
}

} // namespace vendrix
