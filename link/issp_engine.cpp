#include "link/issp_engine.h"

#include "link/ch341.h"

#include <algorithm>

namespace vendrix {

void IsspEngine::LoadVector(std::string_view vector, int bitCount)
{
    bitCount = std::clamp(bitCount, 0, kStreamBufferSize);
    StreamLength = bitCount;
    for (int i = 0; i < bitCount; ++i) {
        const bool one = i < static_cast<int>(vector.size()) && vector[i] == '1';
        StreamBuffer[i] = one ? kStreamOne : 0x00;
    }
}

void IsspEngine::AppendPollWindow(int windowLength)
{
    windowLength = std::clamp(windowLength, 0, kStreamBufferSize - StreamLength);
    PollLength = windowLength;
    std::fill_n(StreamBuffer + StreamLength, windowLength, uint8_t{0});
}

void IsspEngine::SendStream(int clockCount)
{
    clockCount = std::clamp(clockCount, 0, kStreamBufferSize);
    LastTransferFailed = !CH341BitStreamSPI(0, static_cast<ULONG>(clockCount), StreamBuffer);
}

void IsspEngine::SendVector(std::string_view vector, int bitCount)
{
    LoadVector(vector, bitCount);
    SendStream(StreamLength);
}

void IsspEngine::SendPolledVector(std::string_view vector, int bitCount, int windowLength)
{
    LoadVector(vector, bitCount);
    AppendPollWindow(windowLength);
    SendStream(StreamLength + PollLength);
}

void IsspEngine::PatchField(int position, int width, uint32_t value)
{
    for (int i = 0; i < width; ++i) {
        const int index = position + i;
        if (index < 0 || index >= kStreamBufferSize)
            continue;
        const bool one = (value >> (width - 1 - i)) & 1u;
        StreamBuffer[index] = one ? kStreamOne : 0x00;
    }
}

int IsspEngine::SampleBit(int index) const
{
    if (index < 0 || index >= kStreamBufferSize)
        return 0;
    return (StreamBuffer[index] & 0x80) ? 1 : 0;
}

uint32_t IsspEngine::ReadField(int position, int width) const
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 1) | static_cast<uint32_t>(SampleBit(position + i));
    return value;
}

bool IsspEngine::PollWindowPassed() const
{
    return SampleBit(StreamLength + 2) == 1 && SampleBit(StreamLength + PollLength - 1) == 0;
}

int IsspEngine::WaitSdataLow(int maxReads)
{
    int high = 0;
    for (int i = 0; i < maxReads; ++i) {
        ULONG status = 0;
        if (!CH341GetInput(0, &status)) {
            // The bridge is gone: the line will not be seen low; fail the wait
            // at once instead of asking a missing device again and again.
            high = maxReads;
            break;
        }
        if (!(status & kPinD7))
            break;
        ++high;
    }
    HighCount = high;
    return high;
}

bool IsspEngine::SromCompleted()
{
    WaitSdataLow(kSromPollReads);
    return SampleBit(StreamLength + 2) == 1 && HighCount <= kSromMaxHighReads;
}

void IsspEngine::ParkTarget()
{
    CH341SetOutput(0, 0x1F, kPinD0, 1);
    CH341SetStream(0, 0x80);
    resetBox_.setChecked(true);
}

} // namespace vendrix
