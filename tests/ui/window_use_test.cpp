// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a new user drives it: Qt's own file dialogs with every
// filter, the question before replacing a file, the keyboard, closing
// during a run, a bridge held by another program, and the small things a
// user sees on the way.

#include "form_harness.h"
#include "form_waits.h"
#include "modal_answer.h"

#include "link/usb/bridge_lock.h"
#include "link/usb/usb_ch341.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "target/device_table.h"
#include "ui/window_display.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace vendrix;
using namespace vendrix::ui;
using namespace vendrix::ui::test;

namespace {

// In Qt's file dialog as a user: picks the filter in the list by keyboard,
// types `name` and presses Enter.
void ChooseFilterAndType(QFileDialog& dialog, int filterIndex, const QString& name)
{
    auto* filters = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(filters && nameEdit);
    // The dialog as the window system gives it: active, the name field focused.
    QApplication::setActiveWindow(&dialog);
    nameEdit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(filters, Qt::Key_Home);
    for (int i = 1; i < filterIndex; ++i)
        QTest::keyClick(filters, Qt::Key_Down);
    QTest::keySequence(nameEdit, QKeySequence::SelectAll);
    QTest::keyClick(nameEdit, Qt::Key_Delete);
    QTest::keyClicks(nameEdit, name);
    QTest::keyClick(nameEdit, Qt::Key_Return);
}

// Identified, with 16 KB of code in the buffer: every command enabled.
void ReadyWithImage(FormHarness& h)
{
    h.form->loadFile(h.writeFile("image.bin", *CountingImage(16384)));
    WaitForPart(h, "CY8C27443 (16K)");
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Button1->isEnabled(), kWait);
}

// A press and a release with the given event time, as the window system sends them.
void ClickAt(QWidget* w, quint64 time)
{
    const QPointF local = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(time);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(time + 30);
    QApplication::sendEvent(w, &release);
}

// The controls Tab visits from `first` until it comes back.
QList<QWidget*> TabChain(QWidget* first)
{
    QList<QWidget*> chain;
    first->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 60; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now || (i > 0 && now == first))
            break;
        chain << now;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return chain;
}

QString ShownFilter(QFileDialog& dialog)
{
    return dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
}

} // namespace

class WindowUseTest : public QObject {
    Q_OBJECT

private slots:
    // Save through Qt's own dialog: a plain name gets the extension of the
    // chosen filter, whichever of the four it is.
    void saveWithEachFilter_data()
    {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("status");
        QTest::newRow("hex rom") << 1 << "plain.rom"
                                 << "100 bytes saved.\nProtection data ignored!";
        QTest::newRow("intel hex") << 2 << "plain.hex"
                                   << "100 bytes saved.\nProtection data saved.";
        QTest::newRow("binary") << 3 << "plain.bin"
                                << "100 bytes saved.\nProtection data ignored!";
        QTest::newRow("flash security") << 4 << "plain.txt"
                                        << "Code data ignored.\nProtection data saved.";
    }
    void saveWithEachFilter()
    {
        QFETCH(int, filterIndex);
        QFETCH(QString, written);
        QFETCH(QString, status);
        FormHarness h("CY8C27443", false, false, true);
        TForm1& f = *h.form;
        f.loadFile(h.writeFile("image.hex", *CountingImage(100, 8)));
        WaitForTicks(f);
        ModalAnswer<QFileDialog> answer([&](QFileDialog& d) { ChooseFilterAndType(d, filterIndex, "plain"); });
        QString unexpected;
        ModalAnswer<QMessageBox> noOtherQuestion(
            [&](QMessageBox& box) {
                unexpected = box.text();
                box.button(QMessageBox::No)->click();
            },
            1000);
        f.Button11->click();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
        QVERIFY(answer.seen());
        QCOMPARE(StatusText(f), status);
        QVERIFY(QFile::exists(h.dir.filePath(written)));
        QCOMPARE(f.caption(), "Vendrix CH341A - " + written);
    }

    // The dialog opens on the format of the loaded file, also for the two
    // filters whose texts hold two blanks.
    void saveProposesLoadedFormat_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hex rom") << "image.rom"
                                 << "Hex ROM image (*.rom)";
        QTest::newRow("intel hex") << "image.hex"
                                   << "IntelHex format (*.hex)";
        QTest::newRow("flash security") << "image.txt"
                                        << "FlashSecurity file (*.txt)";
    }
    void saveProposesLoadedFormat()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, shown);
        FormHarness h("CY8C27443", false, false, true);
        TForm1& f = *h.form;
        f.loadFile(h.writeFile(loaded, *CountingImage(64, 8)));
        WaitForTicks(f);
        QString filterShown;
        QString nameShown;
        ModalAnswer<QFileDialog> answer([&](QFileDialog& d) {
            filterShown = ShownFilter(d);
            auto* nameEdit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            nameShown = nameEdit->text();
            QApplication::setActiveWindow(&d);
            nameEdit->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(nameEdit, Qt::Key_Return);
        });
        QString question;
        ModalAnswer<QMessageBox> replace([&](QMessageBox& box) {
            question = box.text();
            box.button(QMessageBox::Yes)->click();
        });
        f.Button11->click();
        QVERIFY(answer.seen());
        QCOMPARE(filterShown, shown);
        QCOMPARE(nameShown, QString("image"));
        // Accepted as proposed: the loaded file, replaced after a yes.
        QCOMPARE(question, loaded + " already exists.\nDo you want to replace it?");
        QCOMPARE(f.caption(), "Vendrix CH341A - " + loaded);
    }

    // Typing a name without extension where name plus extension exists:
    // the question names that file, and No leaves it alone.
    void saveAsksBeforeReplacingTheFileWritten()
    {
        FormHarness h("CY8C27443", false, false, true);
        TForm1& f = *h.form;
        const QString existing = h.writeFile("out1.hex", *CountingImage(32768, 16));
        const qint64 existingSize = QFileInfo(existing).size();
        f.loadFile(h.writeFile("small.bin", *CountingImage(16)));
        WaitForTicks(f);
        const QString before = StatusText(f);

        QString question;
        QString nameAgain;
        std::unique_ptr<ModalAnswer<QFileDialog>> cancel;
        ModalAnswer<QFileDialog> answerNo([&](QFileDialog& d) { ChooseFilterAndType(d, 2, "out1"); });
        ModalAnswer<QMessageBox> keep([&](QMessageBox& box) {
            question = box.text();
            // No: back in the dialog with the name as typed; then cancelled.
            cancel = std::make_unique<ModalAnswer<QFileDialog>>([&](QFileDialog& d) {
                nameAgain = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                d.reject();
            });
            box.button(QMessageBox::No)->click();
        });
        f.Button11->click();
        QVERIFY(answerNo.seen());
        QVERIFY2(keep.seen(), "no question before replacing out1.hex");
        QCOMPARE(question, QString("out1.hex already exists.\nDo you want to replace it?"));
        QVERIFY(cancel && cancel->seen());
        QCOMPARE(nameAgain, QString("out1"));
        QCOMPARE(QFileInfo(existing).size(), existingSize);
        QCOMPARE(StatusText(f), before);
        QVERIFY(!QFile::exists(h.dir.filePath("out1")));

        ModalAnswer<QFileDialog> answerYes([&](QFileDialog& d) { ChooseFilterAndType(d, 2, "out1"); });
        ModalAnswer<QMessageBox> replace([&](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
        f.Button11->click();
        QVERIFY(replace.seen());
        QCOMPARE(StatusText(f), QString("16 bytes saved.\nNo protection data."));
        QVERIFY(QFileInfo(existing).size() < existingSize);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - out1.hex"));
    }

    // Closing during a run asks first, naming the run; No lets it go on.
    void closeDuringRunAsks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::newRow("read") << "Read"
                              << "A read run is in progress. Stop it and quit?";
        QTest::newRow("verify") << "Verify"
                                << "A verify run is in progress. Stop it and quit?";
        QTest::newRow("program") << "Program"
                                 << "A program run is in progress. Stop it and quit?";
    }
    void closeDuringRunAsks()
    {
        QFETCH(QString, button);
        QFETCH(QString, question);
        FormHarness h;
        TForm1& f = *h.form;
        ReadyWithImage(h);
        h.backend->blocks = 0;
        h.backend->blockDelayMs = 20;
        QPushButton* start = button == "Read" ? f.Button4 : button == "Verify" ? f.Button2 : f.Button1;
        start->click();
        QTRY_VERIFY_WITH_TIMEOUT(h.backend->blocks >= 2, kWait);

        QString asked;
        ModalAnswer<QMessageBox> no([&](QMessageBox& box) {
            asked = box.text();
            box.button(QMessageBox::No)->click();
        });
        f.close();
        QVERIFY2(no.seen(), "closed without a question");
        QCOMPARE(asked, question);
        QVERIFY(f.isVisible());
        QVERIFY(f.workerRunning());
        QCOMPARE(f.programmer().StopRequest.load(), 0);
        const int blocks = h.backend->blocks;
        QTRY_VERIFY_WITH_TIMEOUT(h.backend->blocks > blocks, kWait); // the run goes on

        CloseAnsweringYesAndWaitForTheRunToEnd(h);
    }

    // Between runs the window closes without a question.
    void closeBetweenRunsAsksNothing()
    {
        FormHarness h;
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        ModalAnswer<QMessageBox> none([](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, 500);
        f.close();
        QVERIFY(!f.isVisible());
        QVERIFY(!none.seen());
    }

    // Tab visits only what the user sees and can use, in reading order.
    void tabVisitsVisibleControlsInReadingOrder()
    {
        FormHarness h;
        TForm1& f = *h.form;
        ReadyWithImage(h);
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // Secure stays disabled (no protection data). A radio pair is one
        // stop (Qt's choice of the pair's member), counted as its first.
        auto pairsAsFirst = [&](QList<QWidget*> chain) {
            for (QWidget*& w : chain) {
                if (w == f.RadioButton2)
                    w = f.RadioButton1;
                if (w == f.RadioButton4)
                    w = f.RadioButton3;
                if (w == f.RadioButton6)
                    w = f.RadioButton5;
            }
            return chain;
        };
        const QList<QWidget*> main{f.Memo1, f.Button4,      f.Button2, f.Button3,  f.Button1,  f.Button6,
                                   f.Memo3, f.RadioButton1, f.Button8, f.Button11, f.Button9,  f.Button12,
                                   f.Memo4, f.CheckBox2,    f.Memo2,   f.Button13, f.Button14, f.Button15};
        QCOMPARE(pairsAsFirst(TabChain(f.Memo1)), main);

        f.Button14->click(); // the settings area follows the main area
        QList<QWidget*> withSettings = main;
        withSettings << f.RadioButton3 << f.RadioButton5;
        const QList<QWidget*> chain = TabChain(f.Memo1);
        QCOMPARE(pairsAsFirst(chain), withSettings);
        for (QWidget* w : chain) {
            QVERIFY(w->isVisible() && w->isEnabled());
            QVERIFY2(f.rect().contains(QRect(w->mapTo(&f, QPoint(0, 0)), w->size())), qPrintable(w->objectName()));
        }
    }

    // Enter presses the focused button; Escape presses Stop! during a run and only then.
    void enterAndEscape()
    {
        FormHarness h;
        TForm1& f = *h.form;
        ReadyWithImage(h);
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));

        QTest::keyClick(&f, Qt::Key_Escape); // no run: nothing to stop
        QCOMPARE(f.programmer().StopRequest.load(), 0);

        f.Button13->setFocus();
        QTest::keyClick(f.Button13, Qt::Key_Return);
        QCOMPARE(h.messages.size(), size_t(1)); // the About box

        h.backend->blocks = 0;
        h.backend->blockDelayMs = 20;
        f.Button4->setFocus();
        QTest::keyClick(f.Button4, Qt::Key_Enter);
        QVERIFY(f.workerRunning());
        QTRY_VERIFY_WITH_TIMEOUT(h.backend->blocks >= 2, kWait);
        QTest::keyClick(&f, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!f.workerRunning(), kWait);
        QCOMPARE(StatusText(f).split('\n').first(), QString("Process terminated."));
        QVERIFY(h.backend->blocks < 256);
    }

    // Another program holds the bridge: the window says so once and leaves
    // it alone, and takes it when the other lets go; then it holds it.
    void bridgeHeldByAnotherProgram()
    {
        FormHarness h("CY8C21434", false);
        TForm1& f = *h.form;
        QTemporaryDir locks;
        auto emulator = std::make_shared<sim::UsbCh341Emulator>();
        emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C21434"));
        const UsbBridgeInfo bridge = emulator->listBridges().at(0);
        const std::string lockPath = BridgeLockPath(locks.path().toStdString(), bridge.bus, bridge.address);
        auto otherProgram = std::make_unique<BridgeLockFile>(lockPath);
        QVERIFY(otherProgram->acquire());
        f.bridge() = Ch341Bridge(std::make_shared<UsbCh341>(WithBridgeLocks(emulator, locks.path().toStdString())));

        QTRY_COMPARE_WITH_TIMEOUT(StatusText(f),
                                  QString("CH341A found but cannot be opened: in use by another program"), kWait);
        QCOMPARE(f.Memo4->text(), QString("None"));
        f.Memo2->setPlainText("after");
        WaitForTicks(f);
        QCOMPARE(StatusText(f), QString("after")); // said once
        QVERIFY(!emulator->claimed(0));            // never taken

        otherProgram.reset();
        QTRY_COMPARE_WITH_TIMEOUT(f.Memo3->text(), QString("CY8C21434 (8K)"), kWait);
        QVERIFY(emulator->claimed(0));
        BridgeLockFile cli(lockPath);
        QVERIFY(!cli.acquire()); // held across the monitor's reopenings
        WaitForTicks(f);
        QVERIFY(!cli.acquire());
    }

    // A long status is shown from its first line.
    void longStatusShownFromItsStart()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        WindowDisplay display({f.Memo1, f.Memo2, f.Memo3, f.ProgressBar1, f.CheckBox2});
        display.setStatus("Possible wrong data (checksum error).");
        display.addStatusLine("8192 bytes loaded.");
        display.addStatusLine("File contains Security Bits. ");
        QApplication::processEvents();
        QVERIFY(f.Memo2->verticalScrollBar()->maximum() > 0); // more than the box shows
        QCOMPARE(f.Memo2->verticalScrollBar()->value(), 0);
        QCOMPARE(f.Memo2->cursorForPosition(QPoint(2, 2)).block().text(),
                 QString("Possible wrong data (checksum error)."));
        QCOMPARE(StatusText(f),
                 QString("Possible wrong data (checksum error).\n8192 bytes loaded.\nFile contains Security Bits. "));
    }

    // Every control the user can reach says what it does; the two with a
    // right-click menu name it.
    void toolTipsEverywhere()
    {
        FormHarness h;
        TForm1& f = *h.form;
        f.Button14->click();
        for (QWidget* w : f.findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QProgressBar*>(w);
            if (control && w->window() == &f && !w->isHidden() && !w->parentWidget()->inherits("QAbstractScrollArea"))
                QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->metaObject()->className() + (": " + w->objectName())));
        }
        for (QWidget* w : std::initializer_list<QWidget*>{f.Memo3, f.GroupBox2})
            QVERIFY(w->toolTip().contains("Right-click") && w->toolTip().contains("\"Check again\""));
        QVERIFY(f.Button12->toolTip().contains("Right-click") && f.Button12->toolTip().contains("fill patterns"));
    }

    void windowIcon()
    {
        FormHarness h("CY8C27443", false);
        const QIcon icon = h.form->windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
        QVERIFY(!icon.pixmap(32, 32).isNull());
    }

    // The pin monitor's third box is captioned for the reset mode.
    void pinMonitorCaptionFollowsResetMode()
    {
        FormHarness h("CY8C27443", true, true);
        TForm1& f = *h.form;
        QCOMPARE(f.Label5->text(), QString("+Vcc"));
        f.Button14->click();
        f.RadioButton4->click();
        QCOMPARE(f.Label5->text(), QString("XRes (Stop)"));
        f.RadioButton3->click();
        QCOMPARE(f.Label5->text(), QString("+Vcc"));
        QCOMPARE(f.CheckBox2->text(), QString("Power OFF"));
    }

    // The second click of a double-click on Stop! does not press the
    // button that takes its place when the run ends; a later click does.
    void doubleClickOnStop()
    {
        FormHarness h;
        TForm1& f = *h.form;
        ReadyWithImage(h);
        h.backend->blocks = 0;
        h.backend->blockDelayMs = 20;
        f.Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(h.backend->blocks >= 2, kWait);
        const quint64 t = 1000000;
        const int interval = QApplication::doubleClickInterval();
        QVERIFY(interval > 100);
        ClickAt(f.Button18Stop, t);
        QTRY_VERIFY_WITH_TIMEOUT(!f.workerRunning(), kWait);
        QCOMPARE(StatusText(f).split('\n').first(), QString("Process terminated."));
        ClickAt(f.Button14, t + interval / 2);
        QCOMPARE(f.Button14->text(), QString("Settings >>"));
        QCOMPARE(f.width(), 526);
        ClickAt(f.Button14, t + interval + 100);
        QCOMPARE(f.Button14->text(), QString("Settings <<"));
    }

    // Settings closed again: nothing of the area shows at the edge.
    void noSettingsStripWhenClosed()
    {
        FormHarness h;
        TForm1& f = *h.form;
        for (int width : {693, 530}) {
            f.Button14->click();
            QCOMPARE(f.width(), width);
            for (QWidget* w : std::initializer_list<QWidget*>{f.GroupBox8, f.GroupBox9}) {
                const bool shows = w->isVisible() && f.rect().intersects(w->geometry());
                QCOMPARE(shows, width == 693);
            }
        }
    }

    // The window opens at its layout's size and grows: the view takes the
    // room, what is right of it or below it moves along, and the layout
    // comes back whole when the window shrinks again.
    void enlargedWindowGivesTheViewTheRoom()
    {
        FormHarness h;
        TForm1& f = *h.form;
        QCOMPARE(f.size(), QSize(526, 321));
        QCOMPARE(f.minimumSize(), QSize(526, 321));
        const QRect view = f.Memo1->geometry();
        const QRect status = f.GroupBox4->geometry();
        const QRect buffer = f.GroupBox3->geometry();
        const QRect target = f.GroupBox1->geometry();

        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(12)), 3);
        QCOMPARE(f.Memo1->toPlainText().split('\n').first(), QString("0000: 01 08 0F 16 1D 24 2B 32 "));
        f.resize(926, 621);
        QTRY_COMPARE(f.Memo1->geometry(), view.adjusted(0, 0, 400, 300));
        // Wide enough: each hex row shows its characters beside it.
        QCOMPARE(f.Memo1->toPlainText(),
                 QString("0000: 01 08 0F 16 1D 24 2B 32  .....$+2\n0008: 39 40 47 4E              9@GN"));
        QCOMPARE(f.GroupBox4->geometry(), status.translated(400, 0).adjusted(0, 0, 0, 300));
        QVERIFY(f.GroupBox4->geometry().bottom() < f.Panel2->y());
        QCOMPARE(f.GroupBox3->geometry(), buffer.translated(0, 300));
        QCOMPARE(f.GroupBox1->geometry(), target.translated(400, 0));
        QVERIFY(f.rect().contains(f.Panel2->geometry()));

        // The settings area opens at the right edge of the enlarged window.
        f.Button14->click();
        QCOMPARE(f.width(), 926 + 167);
        QVERIFY(f.rect().contains(f.GroupBox8->geometry()));
        QVERIFY(f.GroupBox8->x() > f.GroupBox1->geometry().right());
        QVERIFY(f.Memo5->x() >= f.width()); // the developer tools stay beyond the edge
        f.Button14->click();

        f.resize(526, 321);
        QTRY_COMPARE(f.Memo1->geometry(), view);
        QCOMPARE(f.GroupBox4->geometry(), status);
        QCOMPARE(f.Memo1->toPlainText().split('\n').first(), QString("0000: 01 08 0F 16 1D 24 2B 32 "));
    }

    // A part that cannot be simulated: the window lists those that can.
    void unknownSimulatedPartListsTheParts()
    {
        QProcess window;
        window.start(QStringLiteral(VENDRIX_WINDOW_PATH), {"--simulate", "FOO"});
        QVERIFY(window.waitForFinished(kWait));
        QCOMPARE(window.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(window.readAllStandardError());
        QVERIFY2(err.contains("unknown part 'FOO'"), qPrintable(err));
        for (const DeviceInfo& part : DeviceTable())
            QVERIFY2(err.contains(QString::fromLatin1(part.name.data(), part.name.size())), qPrintable(err));
    }
};

QTEST_MAIN(WindowUseTest)
#include "window_use_test.moc"
