// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/thread_safe_status.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace vendrix::ui {

template <typename Change>
void ThreadSafeStatus::apply(Change&& change)
{
    if (QThread::currentThread() == window_->thread())
        change(display_);
    else
        QMetaObject::invokeMethod(
            window_, [this, change]() { change(display_); }, Qt::QueuedConnection);
}

void ThreadSafeStatus::setStatus(const std::string& text)
{
    apply([text](StatusSink& d) { d.setStatus(text); });
}

void ThreadSafeStatus::addStatusLine(const std::string& line)
{
    apply([line](StatusSink& d) { d.addStatusLine(line); });
}

void ThreadSafeStatus::insertStatusLine(const std::string& line)
{
    apply([line](StatusSink& d) { d.insertStatusLine(line); });
}

void ThreadSafeStatus::setDeviceName(const std::string& text)
{
    apply([text](StatusSink& d) { d.setDeviceName(text); });
}

void ThreadSafeStatus::setProgress(int percent)
{
    apply([percent](StatusSink& d) { d.setProgress(percent); });
}

void ThreadSafeStatus::setResetBoxChecked(bool checked)
{
    apply([checked](StatusSink& d) { d.setResetBoxChecked(checked); });
}

void ThreadSafeStatus::clearListing()
{
    apply([](StatusSink& d) { d.clearListing(); });
}

void ThreadSafeStatus::addListing(const std::string& lines)
{
    apply([lines](StatusSink& d) { d.addListing(lines); });
}

void ThreadSafeStatus::addNotice(const std::string& line)
{
    apply([line](StatusSink& d) { d.addNotice(line); });
}

} // namespace vendrix::ui
