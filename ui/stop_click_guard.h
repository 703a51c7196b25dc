// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stop! lies where Panel2's buttons come back when a run ends, so the second
// click of a double-click on Stop! would land on "Settings >>". A press on
// one of those buttons that comes within the double-click time of a press
// on Stop! is dropped, with its release.

#include <QObject>
#include <initializer_list>
#include <optional>

class QWidget;

namespace vendrix::ui {

class StopClickGuard : public QObject {
public:
    StopClickGuard(QWidget* stop, std::initializer_list<QWidget*> coveredButtons, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool soonAfterStop(quint64 timestamp) const;

    QObject* stop_;
    std::optional<quint64> stopPressedAt_; // event time of the last press on Stop!
    QObject* dropping_ = nullptr;          // a button whose press was dropped: its release goes too
};

} // namespace vendrix::ui
