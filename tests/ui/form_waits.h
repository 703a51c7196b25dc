// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting for the window under test: for the presence monitor's ticks and for
// a part to be identified, with bounds generous enough for a loaded machine.

#include "form_harness.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace vendrix::ui::test {

inline constexpr int kWait = 20000; // generous: a loaded two-core machine

inline QString StatusText(TForm1& f) { return f.Memo2->toPlainText(); }

// Waits until the presence monitor has ticked `ticks` more times, so that the
// buttons show the current bridge and image.
inline void WaitForTicks(TForm1& f, int ticks = 2)
{
    QSignalSpy spy(f.Timer1, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= ticks, kWait);
}

// Waits until `name` is identified and the commands are enabled.
inline void WaitForPart(FormHarness& h, const QString& name)
{
    QTRY_COMPARE_WITH_TIMEOUT(h.form->Memo3->text(), name, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Button4->isEnabled(), kWait);
}

} // namespace vendrix::ui::test
