#include "sim/target_loss.h"

namespace vendrix::sim {

TargetLossBackend::TargetLossBackend(std::shared_ptr<SimulatedCh341> board, int callsBeforeLoss)
    : board_(std::move(board)), callsBeforeLoss_(callsBeforeLoss)
{
}

void TargetLossBackend::beforeCall()
{
    if (calls_++ == callsBeforeLoss_)
        board_->detach();
}

OpenResult TargetLossBackend::open(ULONG index) { return board_->open(index); }

void TargetLossBackend::close(ULONG index)
{
    beforeCall();
    board_->close(index);
}

bool TargetLossBackend::setD5D0(ULONG index, ULONG dirOut, ULONG dataOut)
{
    beforeCall();
    return board_->setD5D0(index, dirOut, dataOut);
}

bool TargetLossBackend::setOutput(ULONG index, ULONG enable, ULONG dirOut, ULONG dataOut)
{
    beforeCall();
    return board_->setOutput(index, enable, dirOut, dataOut);
}

bool TargetLossBackend::getInput(ULONG index, ULONG& status)
{
    beforeCall();
    return board_->getInput(index, status);
}

bool TargetLossBackend::setStream(ULONG index, ULONG mode)
{
    beforeCall();
    return board_->setStream(index, mode);
}

bool TargetLossBackend::bitStreamSpi(ULONG index, ULONG length, uint8_t* buffer)
{
    beforeCall();
    return board_->bitStreamSpi(index, length, buffer);
}

bool TargetLossBackend::streamSpi4(ULONG index, ULONG chipSelect, ULONG length, uint8_t* buffer)
{
    beforeCall();
    return board_->streamSpi4(index, chipSelect, length, buffer);
}

} // namespace vendrix::sim
