#include "ui/workers.h"

#include "ui/form1.h"

#include <exception>

namespace vendrix::ui {

void WorkerThread::run()
{
    try {
        routine();
    } catch (const std::exception& e) {
        emit failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("unknown failure"));
    }
}

void mythread1::routine()
{
    form_.Button18Click();
}

void mythread2::routine()
{
    form_.Button19Click();
}

} // namespace vendrix::ui
