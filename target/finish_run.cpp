// SPDX-License-Identifier: GPL-3.0-or-later
#include "target/programmer.h"

namespace vendrix {

void Programmer::finishRun(RunKind kind)
{
    if (StopRequest.load() == 1) {
        status_.setStatus("Process terminated.");
        if (kind == RunKind::Program && !changeStarted_)
            status_.addStatusLine(kNothingChanged);
        else if (kind == RunKind::Program)
            status_.addStatusLine(std::to_string(BytesWritten) + " bytes written.");
        else if (VerifyMode == 0)
            status_.addStatusLine(std::to_string(BytesRead) + " bytes read.");
    }
    status_.setProgress(0);
    park();
}

bool Programmer::stoppedBeforeChange()
{
    changeStarted_ = StopRequest.load() != 1;
    if (changeStarted_)
        return false;
    status_.setStatus("Process terminated.");
    status_.addStatusLine(kNothingChanged);
    park();
    return true;
}

} // namespace vendrix
