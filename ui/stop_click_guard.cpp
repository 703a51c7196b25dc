// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/stop_click_guard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vendrix::ui {

StopClickGuard::StopClickGuard(QWidget* stop, std::initializer_list<QWidget*> coveredButtons, QObject* parent)
    : QObject(parent), stop_(stop)
{
    stop->installEventFilter(this);
    for (QWidget* button : coveredButtons)
        button->installEventFilter(this);
}

bool StopClickGuard::soonAfterStop(quint64 timestamp) const
{
    return stopPressedAt_ && timestamp >= *stopPressedAt_ &&
           timestamp - *stopPressedAt_ < static_cast<quint64>(QApplication::doubleClickInterval());
}

bool StopClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    const quint64 time = static_cast<QMouseEvent*>(event)->timestamp();
    if (watched == stop_) {
        if (type == QEvent::MouseButtonPress)
            stopPressedAt_ = time;
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        const bool drop = watched == dropping_;
        dropping_ = nullptr;
        return drop;
    }
    if (soonAfterStop(time)) {
        dropping_ = watched;
        return true;
    }
    return false;
}

} // namespace vendrix::ui
