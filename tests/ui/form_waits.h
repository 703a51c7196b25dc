// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting for the window under test: for the presence monitor's ticks and for
// a part to be identified, with bounds generous enough for a loaded machine.

#include "form_harness.h"
#include "modal_answer.h"

#include <QLineEdit>
#include <QMessageBox>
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

// The window's runs end when the worker has gone and the fence is down.
inline void WaitForRunEnd(TForm1& f)
{
    QTRY_VERIFY_WITH_TIMEOUT(!f.workerRunning(), kWait);
    QVERIFY(f.Panel1->isEnabled());
    QVERIFY(f.Panel2->isVisible());
}

// Closes the window during a run and answers Yes to the question: the run
// stops within a few blocks, the window closes, and the bridge was closed last.
inline void CloseAnsweringYesAndWaitForTheRunToEnd(FormHarness& h)
{
    ModalAnswer<QMessageBox> yes([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
    h.form->close();
    QVERIFY(yes.seen());
    QTRY_VERIFY_WITH_TIMEOUT(!h.form->isVisible(), kWait);
    QVERIFY(!h.form->workerRunning());
    QVERIFY(h.backend->blocks < 256);
    QVERIFY(h.backend->lastCallWasClose);
}

} // namespace vendrix::ui::test
