// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted bridge for engine tests: records every call and answers with
// samples and pin levels that the test chooses.

#include "link/ch341.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vendrix::testing {

struct RecordedCall {
    std::string name;
    std::vector<ULONG> args;
    std::vector<uint8_t> sent; // buffer as it went out (streams)
};

class FakeBridge : public Ch341Backend {
public:
    // Fills bit 7 of the returned stream bytes: called with the bytes sent.
    std::function<void(std::vector<uint8_t>& samples)> answerStream;
    // SDATA level of pin read n (1-based); default low.
    std::function<bool(int readNumber)> sdataAtRead = [](int) { return false; };
    bool present = true;
    // The board's clock: each pin read takes readPeriodUs.
    double readPeriodUs = 1000.0;
    double clockUs = 0.0;

    std::vector<RecordedCall> calls;
    int pinReads = 0;

    std::vector<const RecordedCall*> callsNamed(const std::string& name) const
    {
        std::vector<const RecordedCall*> found;
        for (const auto& c : calls)
            if (c.name == name)
                found.push_back(&c);
        return found;
    }

    OpenResult open() override
    {
        calls.push_back({"open", {}, {}});
        return present ? OpenResult::Opened() : OpenResult::Failure(BridgeStatus::Gone, "unplugged");
    }
    void close() override { calls.push_back({"close", {}, {}}); }
    bool setD5D0(ULONG dirOut, ULONG dataOut) override
    {
        calls.push_back({"setD5D0", {dirOut, dataOut}, {}});
        return present;
    }
    bool setOutput(ULONG enable, ULONG dirOut, ULONG dataOut) override
    {
        calls.push_back({"setOutput", {enable, dirOut, dataOut}, {}});
        return present;
    }
    bool getInput(ULONG& status) override
    {
        calls.push_back({"getInput", {}, {}});
        if (!present)
            return false;
        ++pinReads;
        clockUs += readPeriodUs;
        status = sdataAtRead(pinReads) ? 0x80 : 0x00;
        return true;
    }
    double nowUs() override { return clockUs; }
    bool setStream(ULONG mode) override
    {
        calls.push_back({"setStream", {mode}, {}});
        return present;
    }
    bool bitStreamSpi(ULONG length, uint8_t* buffer) override { return stream("bitStream", {length}, length, buffer); }
    bool streamSpi4(ULONG chipSelect, ULONG length, uint8_t* buffer) override
    {
        return stream("streamSpi4", {chipSelect, length}, length, buffer);
    }

private:
    bool stream(const char* name, std::vector<ULONG> args, ULONG length, uint8_t* buffer)
    {
        std::vector<uint8_t> bytes(buffer, buffer + length);
        calls.push_back({name, std::move(args), bytes});
        if (!present)
            return false;
        if (answerStream)
            answerStream(bytes);
        std::copy(bytes.begin(), bytes.end(), buffer);
        return true;
    }
};

// A test whose bridge calls go to a fresh FakeBridge.
class FakeBridgeTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    Ch341Bridge ch341{bridge};
};

} // namespace vendrix::testing
