// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/workers.h"

#include "ui/form1.h"

#include <exception>

namespace vendrix::ui {

void WorkerThread::run()
{
    reportingFailures(&WorkerThread::routine);
    reportingFailures(&WorkerThread::ending);
}

void WorkerThread::reportingFailures(void (WorkerThread::*step)())
{
    try {
        (this->*step)();
    } catch (const std::exception& e) {
        emit failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("Unknown failure."));
    }
}

void mythread1::routine() { form_.Button18Click(); }

void mythread1::ending() { form_.programmer().finishRun(Programmer::RunKind::ReadOrVerify); }

void mythread2::routine() { form_.Button19Click(); }

void mythread2::ending() { form_.programmer().finishRun(Programmer::RunKind::Program); }

} // namespace vendrix::ui
