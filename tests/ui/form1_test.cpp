// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven through its controls, on the simulated programmer.

#include "form_harness.h"
#include "form_waits.h"
#include "modal_answer.h"

#include "link/usb/usb_transport.h"
#include "app/bridge_choice.h"
#include "sim/ch341/usb_ch341_emulator.h"
#include "sim/psoc1/simulated_psoc1.h"
#include "target/block_read.h"
#include "target/wiring_findings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace vendrix;
using namespace vendrix::ui;
using namespace vendrix::ui::test;

namespace {

// Stops the run once the n-th block has moved over the bridge.
void StopAfterBlocks(FormHarness& h, int n)
{
    // The count restarts here because blocks moved by earlier commands would otherwise be
    // included, and the stop would fall at the wrong place.
    h.backend->blocks = 0;
    TForm1* form = h.form.get();
    // The hook keeps a raw pointer to the form, so it must not be called after the harness has
    // destroyed the window. It compares with equality, so the stop is requested once when the
    // count passes n, and a request that a later run has cleared is not raised again by higher
    // counts.
    h.backend->onBlock = [form, n](int block) {
        if (block == n)
            form->programmer().StopRequest.store(1);
    };
}

} // namespace

// Qt Test runs each private slot as one test, and a failed QVERIFY or QCOMPARE returns from that
// slot at once. A test builds its own harness or window, so no image, setting or bridge state
// carries over and the slots can run in any order. The usual path is to load a file through the
// scripted dialog, wait for the identification, click, wait for the run to end, then compare the
// status text, the image and the simulated flash. Results that depend on the window's timer are
// polled with QTRY macros, while those a click delivers before it returns are compared directly.
class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void startState()
    {
        // The checks that follow must not turn the event loop: a single timer tick could replace
        // the texts and button states the constructor set.
        FormHarness h;
        TForm1& f = *h.form;
        // Before the first tick.
        for (QPushButton* b :
             {f.Button4, f.Button2, f.Button3, f.Button1, f.Button6, f.Button7, f.Button11, f.Button9, f.Button12})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QVERIFY(f.Button8->isEnabled());
        QCOMPARE(f.Memo4->text(), QString("None"));
        QCOMPARE(StatusText(f), QString("Programmer disconnected."));
        QCOMPARE(f.Memo3->text(), QString("  Device not found"));
        QCOMPARE(f.caption(), QString("Vendrix CH341A"));
        QCOMPARE(f.size(), QSize(526, 321));
        QVERIFY(f.RadioButton2->isChecked());
        QVERIFY(f.RadioButton4->isChecked());
        QVERIFY(f.RadioButton6->isChecked());
        QVERIFY(!f.CheckBox2->isChecked());
        QCOMPARE(f.CheckBox2->text(), QString("XRes(Stop)"));
        QCOMPARE(f.Edit1->text(), QString("-test12345"));
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(f.Timer1->isActive());
        QCOMPARE(f.Timer1->interval(), 100);
        // Stop! is there but covered by the panel with About, Settings and Exit.
        const QPoint stopCentre = f.Button18Stop->geometry().center();
        // Geometry alone only proves that the panel covers the button's area. The childAt lookup
        // below also proves the stacking order, because it returns the topmost child at that
        // point.
        QVERIFY(f.Panel2->geometry().contains(f.Button18Stop->geometry()));
        QWidget* onTop = f.childAt(stopCentre);
        QVERIFY(onTop != f.Button18Stop);
        QVERIFY(f.Panel2->isAncestorOf(onTop) || onTop == f.Panel2);
        // The settings and the pin monitor lie beyond the right edge.
        QVERIFY(f.GroupBox8->x() >= f.width());
        QVERIFY(f.GroupBox9->x() >= f.width());
    }

    void startOptionsChooseTheRadios()
    {
        FormHarness h;
        FormSetup setup;
        setup.powerOnReset = true;
        setup.supply3V3 = true;
        setup.simulatedPart = "CY8C29466";
        // The messages go to an empty function, because a real message box would wait for a click
        // that no test makes.
        setup.showMessage = [](const QString&) {};
        TForm1 f(setup);
        QVERIFY(f.RadioButton3->isChecked());
        QVERIFY(f.RadioButton5->isChecked());
        QCOMPARE(f.CheckBox2->text(), QString("Power OFF"));
        // caption() holds the plain name, while the window title adds the simulated part to it, so
        // the two are checked separately.
        QCOMPARE(f.caption(), QString("Vendrix CH341A"));
        QVERIFY(f.windowTitle().startsWith("Vendrix CH341A"));
        QVERIFY(f.windowTitle().contains("simulated"));
        QVERIFY(f.windowTitle().contains("CY8C29466"));
    }

    // Every caption fits its control in the window's fonts.
    void captionsFit()
    {
        FormHarness h;
        TForm1& f = *h.form;
        QStyle* style = f.style();
        // A radio button or check box spends width on its mark and the gap after it, so both are
        // added to the text's width before comparing.
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                              style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        // Returns a bool instead of asserting, because QVERIFY contains a plain return and works
        // only directly in the test function. The warning names the caption that is too wide,
        // which the failed QVERIFY expression would not show.
        auto fits = [](QWidget* w, const QString& text, int extra) {
            const int needed = w->fontMetrics().horizontalAdvance(text) + extra;
            if (needed <= w->width())
                return true;
            qWarning("%s needs %d pixels, has %d", qPrintable(text), needed, w->width());
            return false;
        };
        for (QPushButton* b : f.findChildren<QPushButton*>())
            QVERIFY(fits(b, b->text(), 4));
        for (QRadioButton* r : f.findChildren<QRadioButton*>())
            QVERIFY(fits(r, r->text(), indicator));
        // The text of this box changes with the reset mode, so both captions are measured and not
        // just the one showing now.
        QVERIFY(fits(f.CheckBox2, "Power OFF", indicator));
        QVERIFY(fits(f.CheckBox2, "XRes(Stop)", indicator));
        for (QGroupBox* g : f.findChildren<QGroupBox*>())
            QVERIFY(fits(g, g->title(), 12));
        for (QLabel* l : f.findChildren<QLabel*>())
            QVERIFY(fits(l, l->text(), 0));
        const QFontMetrics listing(f.Memo1->font());
        // The sample row has a five-digit address, one digit wider than the four-digit rows that
        // the other tests see, so those rows fit too. The viewport is measured because the frame
        // and any scroll bar take width from the memo itself.
        QVERIFY(listing.horizontalAdvance(QString("10000: 00 11 22 33 44 55 66 77 ")) <= f.Memo1->viewport()->width());
        // The font may ask for fixed pitch without the system having such a face, or the reverse.
        // QFontInfo tells what was really chosen, and either answer will do.
        QVERIFY(f.Memo1->font().fixedPitch() || QFontInfo(f.Memo1->font()).fixedPitch());
    }

    // Feeds buttonRules, which runs once for each row. The expected string has one place for each
    // button, with a letter where the button must be enabled and a dash where it must not.
    void buttonRules_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("protection");
        // Read, ChkSum, Erase, Program, Verify, Secure, Save
        QTest::addColumn<QString>("enabled");
        QTest::newRow("absent, empty") << false << 0 << 0 << "-------";
        QTest::newRow("absent, code") << false << 100 << 0 << "------S";
        QTest::newRow("absent, protection only") << false << 0 << 8 << "------S";
        QTest::newRow("present, empty") << true << 0 << 0 << "RCE----";
        QTest::newRow("present, code") << true << 100 << 0 << "RCEPV-S";
        // Protection data without code leaves Program and Verify off but turns Secure on. With
        // code alone it is the other way round, as the row above shows.
        QTest::newRow("present, protection only") << true << 0 << 8 << "RCE--XS";
    }
    void buttonRules()
    {
        QFETCH(bool, present);
        QFETCH(int, code);
        QFETCH(int, protection);
        QFETCH(QString, enabled);
        FormHarness h("CY8C27443", present);
        TForm1& f = *h.form;
        // The empty rows skip the dialog, so they test a window that has never loaded anything. An
        // image with code is written as .bin with filter 3, and one with protection data alone as
        // .txt with filter 4.
        if (code + protection > 0)
            h.loadThroughDialog(h.writeFile(code > 0 ? "image.bin" : "image.txt", *CountingImage(code, protection)),
                                code > 0 ? 3 : 4);
        // The enabled states follow the timer, so they are read only after ticks have passed with
        // both the image and the bridge in place.
        WaitForTicks(f);
        // The order must match the letters of the expected string, since the loop below pairs them
        // by index.
        const QList<QPushButton*> buttons{f.Button4, f.Button3, f.Button6, f.Button1, f.Button2, f.Button7, f.Button11};
        QString shown;
        // Builds the string the window really shows. An enabled button gives its expected letter,
        // or a question mark where a dash was expected, and a disabled one gives a dash. If Verify
        // were wrongly on in the row "RCE----", the result would be "RCE-?--", which names the
        // button in the failure output.
        for (int i = 0; i < buttons.size(); ++i)
            shown += buttons[i]->isEnabled() ? enabled[i].isLetter() ? enabled[i] : QChar('?') : QChar('-');
        QCOMPARE(shown, enabled);
        QCOMPARE(f.Memo4->text(), present ? QString("Mini CH341A") : QString("None"));
        QCOMPARE(f.Memo3->isEnabled(), present);
        QCOMPARE(f.CheckBox2->isEnabled(), present);
    }

    void plugInAndUnplug()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        WaitForTicks(f);
        QCOMPARE(StatusText(f), QString("Programmer disconnected."));
        h.simulated->setPresent(true);
        WaitForPart(h, "CY8C27443 (16K)");
        QCOMPARE(StatusText(f), QString("Ready"));
        QCOMPARE(f.Memo4->text(), QString("Mini CH341A"));
        QVERIFY(f.CheckBox2->isChecked());                         // identification parks the target in reset
        QTRY_VERIFY_WITH_TIMEOUT(f.CheckBox3->isChecked(), kWait); // and the pin monitor sees D0 high

        // The text after an unplug ends in an exclamation mark, while the one at start ends in a
        // full stop. The comparison can therefore only pass once the loss has been noticed.
        h.simulated->setPresent(false);
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(f), QString("Programmer disconnected!"), kWait);
        QCOMPARE(f.Memo3->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!f.Button4->isEnabled(), kWait);
        QCOMPARE(f.Memo4->text(), QString("None"));
        // Puts a marker in the status box. If later ticks announced the loss again, they would
        // overwrite it.
        f.Memo2->setPlainText("after");
        WaitForTicks(f);
        QCOMPARE(StatusText(f), QString("after")); // announced once only

        // A second plug-in must identify the part again, which shows that losing the bridge leaves
        // the window ready for another one.
        h.simulated->setPresent(true);
        WaitForPart(h, "CY8C27443 (16K)");
    }

    // A board that is there but may not be opened is named once, with what to do.
    void boardThatCannotBeOpenedIsReportedOnce()
    {
        // The harness's own bridge stays absent, so what the window reports below can come only
        // from the emulated one put in its place.
        FormHarness h("CY8C21434", false);
        BridgeChoice choice;
        choice.simulatePart = "CY8C21434";
        choice.usbEmulator = true;
        ChosenBridge usb = ChooseBridge(choice);
        QVERIFY(usb.ok());
        // Access is denied before the form gets the bridge, so its first attempt to open the board
        // already fails and no identification can slip in.
        usb.emulator->setAccess(0, sim::UsbAccess::PermissionDenied);
        TForm1& f = *h.form;
        f.bridge() = Ch341Bridge(usb.backend);
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(f), QString(kUsbPermissionDenied), kWait);
        QCOMPARE(f.Memo4->text(), QString("None"));
        f.Memo2->setPlainText("after");
        WaitForTicks(f);
        QCOMPARE(StatusText(f), QString("after"));

        // Granting access is enough for recovery: the ticks keep trying the board, and nothing is
        // clicked here.
        usb.emulator->setAccess(0, sim::UsbAccess::Granted);
        QTRY_COMPARE_WITH_TIMEOUT(f.Memo3->text(), QString("CY8C21434 (8K)"), kWait);
        QCOMPARE(StatusText(f), QString("Ready"));
    }

    // Several bridges on the bus: the device box's menu lists them and
    // switches to the one chosen, whose part is then identified.
    void bridgeChosenFromTheMenu()
    {
        BridgeChoice choice;
        choice.simulatePart = "CY8C21434";
        choice.usbEmulator = true;
        ChosenBridge usb = ChooseBridge(choice);
        QVERIFY(usb.ok());
        // The emulator already holds the board asked for in the choice as index 0, so this one
        // becomes index 1. It carries a different part so that the device box shows which bridge
        // is in use.
        usb.emulator->addBoard(sim::SimulatedPsoc1::forPart("CY8C27443"));
        FormSetup setup;
        setup.backend = usb.backend;
        setup.usb = usb.usb;
        // The callback refers to usb by reference. usb is declared before the form and is
        // therefore destroyed after it, and that order must be kept.
        setup.useBridge = [&usb](size_t index) { usb.usbBridge->useBridge(index); };
        setup.showMessage = [](const QString&) {};
        TForm1 f(setup);
        f.show();
        QTRY_COMPARE_WITH_TIMEOUT(f.Memo3->text(), QString("CY8C21434 (8K)"), kWait);

        // The list is filled when the menu is about to show. The handler is called directly, so
        // the actions can be read without opening a popup that would wait for input.
        f.Bridges1Show();
        const QList<QAction*> bridges = f.Bridges1->actions();
        QCOMPARE(bridges.size(), 2);
        QVERIFY(bridges[0]->isChecked() && !bridges[1]->isChecked());
        QVERIFY(bridges[1]->text().startsWith("1: bus "));
        bridges[1]->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(f.Memo3->text(), QString("CY8C27443 (16K)"), kWait);
        // Switching must give up the first board as well as claim the second, or the first would
        // stay blocked for other users.
        QVERIFY(!usb.emulator->claimed(0));
        QVERIFY(usb.emulator->claimed(1));
    }

    // The device box's menu chooses the wire the next command uses; the
    // start option chooses it at start.
    void safeWireFromTheMenu()
    {
        FormHarness h("CY8C27443");
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        QCOMPARE(f.programmer().engine().Wire(), WireKind::Fast);
        auto* safe = f.findChild<QAction*>("SafeWire1");
        QVERIFY(safe && safe->isCheckable() && !safe->isChecked());
        // Choosing the item sets the wire for later commands. The identification started on the
        // next line is the command that takes it up, so the engine's wire is compared only after
        // that.
        safe->trigger();
        f.findChild<QAction*>("Checkagain1")->trigger();
        WaitForPart(h, "CY8C27443 (16K)");
        QCOMPARE(f.programmer().engine().Wire(), WireKind::Safe);

        // This window has no bridge given to it. Only the menu's check mark is tested, which the
        // start option has to set without any command having run.
        FormSetup setup;
        setup.safeWire = true;
        setup.showMessage = [](const QString&) {};
        TForm1 started(setup);
        QVERIFY(started.findChild<QAction*>("SafeWire1")->isChecked());
    }

    // A read that the fast wire failed runs again on the safe wire in the
    // worker: the image holds the part's flash, and the status box shows the
    // safe run's verdict with the notice under it, none of the fast run's.
    void readFallsBackToTheSafeWire()
    {
        FormHarness h("CY8C27443", true, false, false, testing::FastWireFault::BlockReadCode);
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        auto& flash = h.simulated->target()->flash();
        // The i / 64 term keeps blocks apart. i * 13 alone repeats every 256 bytes, so every
        // fourth block would be equal. With it each block starts 65 higher than the one before,
        // modulo 256: block 0 with 5, block 1 with 832 + 1 + 5 = 838, which is 70. All 256 blocks
        // of the 16K part start differently, so a swapped or repeated block fails the comparison.
        for (size_t i = 0; i < flash.size(); ++i)
            flash[i] = static_cast<uint8_t>(i * 13 + i / 64 + 5);
        f.Button4->click();
        WaitForRunEnd(f);
        const QStringList status = StatusText(f).split('\n');
        // Exactly two lines are allowed, so any text left over from the failed attempt would be
        // caught here.
        QCOMPARE(status.size(), 2);
        QVERIFY2(status[0].startsWith("16384 bytes read    ("), qPrintable(StatusText(f)));
        QCOMPARE(status[1], QString("The fast wire failed at read; the safe wire worked: use --wire safe"));
        QCOMPARE(f.image().CodeCount, 16384);
        QVERIFY(std::equal(flash.begin(), flash.end(), f.image().CodeBuffer.begin()));
        QVERIFY(!f.SafeWire1->isChecked()); // the next command tries the fast wire again
    }

    // The identification when the bridge appears falls back too: the part is
    // named, and the status box says which wire found it.
    void identificationFallsBackToTheSafeWire()
    {
        // Here the fault already strikes at entry, before any block is read, so the notice names
        // entry where the test above names read.
        FormHarness h("CY8C27443", true, false, false, testing::FastWireFault::PartSilent);
        WaitForPart(h, "CY8C27443 (16K)");
        QCOMPARE(StatusText(*h.form),
                 QString("Ready\nThe fast wire failed at entry; the safe wire worked: use --wire safe"));
    }

    // The device box's menu chooses whether Program writes blank blocks too:
    // of four blocks, two all 00, two are written, or with the item all four.
    void writeBlankBlocksFromTheMenu()
    {
        FormHarness h;
        TForm1& f = *h.form;
        auto image = CountingImage(256);
        // The 256 bytes are four blocks of 64. Bytes 64 to 191 are cleared, which makes blocks 1
        // and 2 blank and leaves blocks 0 and 3 with data.
        std::fill(image->CodeBuffer.begin() + 64, image->CodeBuffer.begin() + 192, uint8_t{0});
        h.loadThroughDialog(h.writeFile("image.bin", *image), 3);
        WaitForPart(h, "CY8C27443 (16K)");
        auto* blank = f.findChild<QAction*>("WriteBlankBlocks1");
        QVERIFY(blank && blank->isCheckable() && !blank->isChecked());
        // The first pass runs with the item unchecked and the second after it is checked, both in
        // the same window with the same image, so the item is the only difference.
        for (const int blocksWritten : {2, 4}) {
            if (blocksWritten == 4)
                blank->trigger();
            // A run leaves the button off until a later tick allows it again, and click() on a
            // disabled button does nothing. Without this wait the second pass could start no run.
            QTRY_VERIFY_WITH_TIMEOUT(f.Button1->isEnabled(), kWait);
            h.backend->blocks = 0;
            f.Button1->click();
            WaitForRunEnd(f);
            // The text counts all 256 bytes of the image in both passes, even when two blocks were
            // skipped. Only the bridge's block count shows the difference.
            QVERIFY2(StatusText(f).startsWith("256 bytes written    ("), qPrintable(StatusText(f)));
            QCOMPARE(h.backend->blocks.load(), blocksWritten);
            const auto& flash = h.simulated->target()->flash();
            // The comparison includes the skipped blocks, so it also proves that a block left out
            // reads as 00 after the erase.
            QVERIFY(std::equal(flash.begin(), flash.begin() + 256, image->CodeBuffer.begin()));
        }
    }

    void checkBoxDrivesD0()
    {
        FormHarness h;
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        QVERIFY(f.CheckBox2->isChecked());
        // A check box reacts only to clicks on its mark or text. The default point, the middle of
        // the control, could fall beside a short text, so the click is aimed at the mark near the
        // left edge.
        QTest::mouseClick(f.CheckBox2, Qt::LeftButton, {}, QPoint(6, f.CheckBox2->height() / 2));
        QVERIFY(!f.CheckBox2->isChecked());
        // The programmer's own record of the reset line must change with the click itself. The pin
        // monitor is read by the timer and follows later, hence the polling below.
        QVERIFY(!f.programmer().resetBox().checked());
        QTRY_VERIFY_WITH_TIMEOUT(!f.CheckBox3->isChecked(), kWait); // D0 low: the target runs
    }

    void resetModeRadiosIdentify()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        // The click identifies before it returns, so the texts can be compared without waiting.
        f.RadioButton3->click();
        QCOMPARE(f.CheckBox2->text(), QString("Power OFF"));
        QCOMPARE(f.CheckBox3->text(), QString("+Vcc"));
        // This text ends in a space and the one at start does not, so it proves that an
        // identification ran and failed and that the start text was not simply left standing.
        QCOMPARE(f.Memo3->text(), QString("  Device not found "));
        // No bridge attached: the first pin set-up fails, and the window says so
        // instead of guessing at the wiring.
        QCOMPARE(StatusText(f), QString("Check the target again\nUSB transfer failed: pin set-up failed.\n"
                                        "The target could not be released: pin release failed."));
        f.RadioButton4->click();
        QCOMPARE(f.CheckBox2->text(), QString("XRes(Stop)"));
        QCOMPARE(f.CheckBox3->text(), QString("XRes(Stop)"));
    }

    // A board that switches the target's supply: identified in power-on mode,
    // and the pin monitor shows the supply (on while D0 is low).
    void powerOnBoard()
    {
        FormHarness h("CY8C29466", true, true);
        TForm1& f = *h.form;
        QCOMPARE(f.CheckBox2->text(), QString("Power OFF"));
        QCOMPARE(f.CheckBox3->text(), QString("+Vcc"));
        WaitForPart(h, "CY8C29466 (32K)");
        // The monitor box is clear when the supply is off, so parking the target clears it here,
        // whereas in XRes mode parking sets it.
        QTRY_VERIFY_WITH_TIMEOUT(!f.CheckBox3->isChecked(), kWait); // parked: supply off
        QTest::mouseClick(f.CheckBox2, Qt::LeftButton, {}, QPoint(6, f.CheckBox2->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(f.CheckBox3->isChecked(), kWait); // supply on
    }

    void programStoppedAfterTenBlocks()
    {
        FormHarness h;
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(16384)), 3);
        WaitForPart(h, "CY8C27443 (16K)");
        QTRY_VERIFY_WITH_TIMEOUT(f.Button1->isEnabled(), kWait);
        StopAfterBlocks(h, 10);
        // The click only starts the worker. Control is back here while the run may still be going,
        // so the three checks below look at the window during the run.
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        // The fence is up before the click returns.
        QVERIFY(!f.Panel1->isEnabled());
        QVERIFY(!f.Panel2->isVisible());
        QVERIFY(!f.Timer1->isActive());
        WaitForRunEnd(f);
        // Ten blocks of 64 bytes make 640. The stop is requested while the tenth block is being
        // counted, and that block still completes and counts as written.
        QCOMPARE(StatusText(f), QString("Process terminated.\n640 bytes written."));
        QCOMPARE(f.programmer().BytesWritten, 640);
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(f.Timer1->isActive());
        QVERIFY(f.programmer().resetBox().checked()); // parked

        // The next run starts afresh: the whole image is written.
        h.backend->onBlock = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(f.Button1->isEnabled(), kWait);
        // The request stays set after the stopped run. Starting the next run has to clear it, or
        // that run would stop early too. The check for 0 further down proves that it does.
        QCOMPARE(f.programmer().StopRequest.load(), 1);
        f.Button1->click();
        WaitForRunEnd(f);
        QVERIFY2(StatusText(f).startsWith("16384 bytes written    ("), qPrintable(StatusText(f)));
        QCOMPARE(f.programmer().StopRequest.load(), 0);
        const auto& flash = h.simulated->target()->flash();
        QVERIFY(std::equal(flash.begin(), flash.end(), f.image().CodeBuffer.begin()));
    }

    void readStoppedAfterTwoBlockBatches()
    {
        FormHarness h;
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(100)), 3);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - image.bin"));
        WaitForPart(h, "CY8C27443 (16K)");
        f.Button12->setEnabled(false);                  // as at start: only the run's end enables it
        StopAfterBlocks(h, 2 * kBlocksPerReadTransfer); // a transfer a block's fetch, a stop looked at every 16
        QTest::mouseClick(f.Button4, Qt::LeftButton);
        QVERIFY(!f.Panel1->isEnabled());
        WaitForRunEnd(f);
        // Two batches of 16 blocks of 64 bytes make 2048. A read looks at the stop only between
        // batches, so a stop inside a batch would still finish it.
        QCOMPARE(StatusText(f), QString("Process terminated.\n2048 bytes read."));
        // A stopped read keeps the image, its file and its view as they were.
        QCOMPARE(f.image().CodeCount, 100);
        // The stopped read did fetch 2048 bytes, far more than the image holds. The unchanged last
        // byte shows that they never reached the image.
        QCOMPARE(f.image().CodeBuffer[99], CountingImage(100)->CodeBuffer[99]);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - image.bin"));
        QVERIFY(f.Button9->isEnabled());
        QVERIFY(!f.imageUnsaved());
        const QStringList listing = f.Memo1->toPlainText().split('\n');
        // Rows hold 8 bytes, so 100 bytes take 12 full rows and one with the last 4.
        QCOMPARE(listing.size(), 13);
        QVERIFY(listing.first().startsWith("0000: 01 08 "));
        QVERIFY(f.Button12->isEnabled());
    }

    void wholeReadListsEveryBlock()
    {
        FormHarness h;
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        // Marks the first byte of the last row: 0x3FF8 is 16376, 8 bytes short of 16384. In the
        // Ascii view 0x41 shows as A, so the last row proves that the read and the listing both
        // reached the end.
        h.simulated->target()->flash()[0x3FF8] = 0x41;
        f.RadioButton1->click(); // Ascii
        f.Button4->click();
        WaitForRunEnd(f);
        QVERIFY2(StatusText(f).startsWith("16384 bytes read    ("), qPrintable(StatusText(f)));
        const QStringList listing = f.Memo1->toPlainText().split('\n');
        // 16384 bytes at 8 to a row give 2048 rows.
        QCOMPARE(listing.size(), 2048);
        QVERIFY(listing.last().startsWith("3FF8: A"));
        QVERIFY(f.Button12->isEnabled());
    }

    void verifyStoppedMidway()
    {
        FormHarness h;
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(16384)), 3);
        WaitForPart(h, "CY8C27443 (16K)");
        QTRY_VERIFY_WITH_TIMEOUT(f.Button2->isEnabled(), kWait);
        // Turned off by hand so that the last check proves the end of the run enables it, even
        // when the run was stopped.
        f.Button12->setEnabled(false);
        StopAfterBlocks(h, 10);
        f.Button2->click();
        QCOMPARE(f.caption(), QString("Vendrix CH341A - image.bin")); // verify keeps the file
        // The panel around the button is disabled during the run, so isEnabled() would be false
        // whatever the button's own state. isEnabledTo leaves the panel out and asks about the
        // button itself.
        QVERIFY(f.Button9->isEnabledTo(f.Panel1));
        WaitForRunEnd(f);
        QCOMPARE(StatusText(f), QString("Process terminated."));
        QCOMPARE(f.image().CodeCount, 16384);
        QVERIFY(f.Button12->isEnabled());
    }

    // Mid-run on a slowed bridge: Stop! shown, everything else fenced, the
    // settings radios included; Stop! ends the run between blocks.
    void fenceAndStopDuringRun()
    {
        FormHarness h;
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(16384)), 3);
        WaitForPart(h, "CY8C27443 (16K)");
        QTRY_VERIFY_WITH_TIMEOUT(f.Button1->isEnabled(), kWait);
        f.Button14->click(); // settings in view
        h.backend->blocks = 0;
        // The image has 256 blocks, so 20 ms for each stretches the run to about five seconds.
        // That leaves time to inspect the window and press Stop! before the run ends by itself.
        h.backend->blockDelayMs = 20;
        f.Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(h.backend->blocks >= 2, kWait);
        QVERIFY(f.workerRunning());
        QVERIFY(f.Button18Stop->isVisible());
        // At start this spot belonged to the panel above the button. Now the button itself must be
        // on top, or a user's click would never reach it.
        QCOMPARE(f.childAt(f.Button18Stop->geometry().center()), f.Button18Stop);
        for (QWidget* w : std::initializer_list<QWidget*>{f.RadioButton3, f.RadioButton4, f.RadioButton5,
                                                          f.RadioButton6, f.Button8, f.Button4, f.Button12})
            QVERIFY(!w->isEnabled());
        QVERIFY(!f.Button15->isVisible());
        f.RadioButton3->click(); // refused while fenced
        QVERIFY(f.RadioButton4->isChecked());

        QTest::mouseClick(f.Button18Stop, Qt::LeftButton);
        WaitForRunEnd(f);
        const QStringList lines = StatusText(f).split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("Process terminated."));
        QVERIFY(lines[1].endsWith(" bytes written."));
        const int written = lines[1].section(' ', 0, 0).toInt();
        // The exact count depends on timing, so only its limits are checked: some data but not all
        // of it, and whole blocks of 64 because a run stops only between blocks.
        QVERIFY(written > 0 && written < 16384 && written % 64 == 0);
        QCOMPARE(written, f.programmer().BytesWritten);
        QVERIFY(f.RadioButton3->isEnabled());
        QCOMPARE(f.childAt(f.Button18Stop->geometry().center()) == f.Button18Stop, false);
    }

    // Closing during a run, once the question is answered yes: the worker
    // stops at its next block, then the window closes and the bridge with
    // it; nothing runs afterwards.
    void closeDuringRun()
    {
        FormHarness h;
        TForm1& f = *h.form;
        f.show();
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(16384)), 3);
        WaitForPart(h, "CY8C27443 (16K)");
        QTRY_VERIFY_WITH_TIMEOUT(f.Button1->isEnabled(), kWait);
        h.backend->blocks = 0;
        h.backend->blockDelayMs = 20;
        f.Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(h.backend->blocks >= 2, kWait);
        CloseAnsweringYesAndWaitForTheRunToEnd(h);
        // The count is copied after the run has ended and the window has closed. The harness still
        // owns the form object, so a timer left running would raise it during the wait below.
        const int calls = h.backend->calls;
        QTest::qWait(400); // several timer periods: the monitor stays quiet
        QCOMPARE(h.backend->calls.load(), calls);
    }

    void settingsTwiceAndDeveloperToolsOutOfReach()
    {
        FormHarness h;
        TForm1& f = *h.form;
        const QList<QWidget*> tools{f.Memo5, f.Memo6, f.Button10, f.Button17, f.Edit1};
        // Looks at the window's width anew on each call, so the same check serves the narrow and
        // the widened window.
        auto outOfReach = [&] {
            for (QWidget* w : tools)
                if (w->x() < f.width())
                    return false;
            return true;
        };
        QVERIFY(outOfReach());
        f.Button14->click();
        QCOMPARE(f.width(), 693);
        QCOMPARE(f.Button14->text(), QString("Settings <<"));
        QVERIFY(f.GroupBox8->geometry().right() < f.width());
        QVERIFY(f.GroupBox9->geometry().right() < f.width());
        QVERIFY(outOfReach());
        f.Button14->click();
        // Folding the settings away gives 530, not the 526 the window starts with. Both widths are
        // expected, and the tools must stay outside either.
        QCOMPARE(f.width(), 530);
        QCOMPARE(f.Button14->text(), QString("Settings >>"));
        QCOMPARE(f.height(), 321);
        QVERIFY(outOfReach());

        // The button lies beyond the window's edge where no click can reach it, so its handler is
        // called directly.
        f.Button17Click();
        QVERIFY(f.Memo6->toPlainText().startsWith(", 0x90,0x00,0x1C, 0x90,0x20,0x1C"));
    }

    void speedTest()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        f.Button10Click();
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0], QString("ZozoDovavoveza VE341 is not present"));
        QCOMPARE(f.Edit1->text(), QString("-test12345"));
        // No tick is awaited after the bridge appears, so the handler has to find it by itself.
        h.simulated->setPresent(true);
        f.Button10Click();
        QVERIFY(f.Edit1->text().startsWith("ms: "));
    }

    void loadSaveReloadClear()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        // The name has two dots on purpose: the caption keeps all of it, while the save proposal
        // must drop only the last extension.
        const QString loaded = h.writeFile("blink.old.hex", *CountingImage(100, 8));

        h.dialogs->openAnswer.reset(); // cancelled: nothing changes
        f.Button8->click();
        QCOMPARE(f.caption(), QString("Vendrix CH341A"));
        QVERIFY(!f.Button9->isEnabled());

        h.loadThroughDialog(loaded, 2);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - blink.old.hex"));
        QCOMPARE(StatusText(f), QString("100 bytes loaded.\nFile contains Security Bits. "));
        QVERIFY(f.Button9->isEnabled());
        QVERIFY(f.Button12->isEnabled());
        // This must be checked before any tick. Without a bridge the timer's rules keep Secure
        // off, as the absent rows of buttonRules show.
        QVERIFY(f.Button7->isEnabled()); // the listing enables Secure for protection data
        QStringList listing = f.Memo1->toPlainText().split('\n');
        // The counting image starts at 1 and goes up by 7 for each byte: 01, 08, 0F, 16 and so on
        // in hexadecimal.
        QCOMPARE(listing[0], QString("0000: 01 08 0F 16 1D 24 2B 32 "));
        QVERIFY(listing.contains(";---- Flash Security Bits ----"));
        WaitForTicks(f);
        QVERIFY(f.Button11->isEnabled());

        // The save dialog proposes the loaded name and format.
        h.dialogs->saveAnswer.reset();
        f.Button11->click();
        QCOMPARE(QFileInfo(h.dialogs->lastSaveProposal.fileName).fileName(), QString("blink.old"));
        QCOMPARE(h.dialogs->lastSaveProposal.filterIndex, 2);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - blink.old.hex"));

        // Saved under a name without extension with the Intel HEX filter.
        const QString saved = h.dir.filePath("copy");
        h.dialogs->saveAnswer = FileChoice{saved, 2};
        f.Button11->click();
        QVERIFY(QFile::exists(saved + ".hex"));
        QCOMPARE(f.caption(), QString("Vendrix CH341A - copy.hex"));
        QCOMPARE(StatusText(f), QString("100 bytes saved.\nProtection data saved."));

        // Clear, then Reload reads the file just saved.
        f.Button12->click();
        QCOMPARE(StatusText(f), QString("100 bytes cleared.\nProtection data cleared."));
        listing = f.Memo1->toPlainText().split('\n');
        // Clear overwrites the data but keeps the length, so the listing still has its rows and
        // the reload below has something visible to restore.
        QCOMPARE(listing[0], QString("0000: 00 00 00 00 00 00 00 00 "));
        f.Button9->click();
        QCOMPARE(StatusText(f), QString("100 bytes loaded.\nFile contains Security Bits. "));
        QCOMPARE(f.Memo1->toPlainText().split('\n')[0], QString("0000: 01 08 0F 16 1D 24 2B 32 "));

        // Ascii view of the same image.
        f.RadioButton1->click();
        // The first five bytes, 01 to 1D, are control characters and show as dots. 24, 2B and 32
        // are the characters $, + and 2.
        QCOMPARE(f.Memo1->toPlainText().split('\n')[0], QString("0000: .....$+2"));
    }

    void loadFailureShowsWhy()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        h.loadThroughDialog(h.dir.filePath("missing.hex"), 2);
        const QStringList lines = StatusText(f).split('\n');
        QCOMPARE(lines[0], QString("File not loaded"));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith("Open error: "));
        // Nothing was loaded: no file is named, and there is none to reload.
        QCOMPARE(f.caption(), QString("Vendrix CH341A"));
        QVERIFY(!f.Button9->isEnabled());
        // A child of a hidden window always reports itself as not visible, so the question is put
        // only when the window is shown.
        QVERIFY(f.Memo2->isVisible() || !f.isVisible());
    }

    void fullImageListedAtOnce()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("full.bin", *CountingImage(32768)), 3);
        const QStringList listing = f.Memo1->toPlainText().split('\n');
        // 32768 bytes at 8 to a row give 4096 rows, the last at 32760, which is 7FF8. No events
        // are processed between the load and this check, so the whole listing has to be there when
        // the load returns.
        QCOMPARE(listing.size(), 4096);
        QVERIFY(listing.last().startsWith("7FF8: "));
    }

    // The command line's doctor and acquire retries, from the ID box's menu.
    void doctorAndRetriesFromTheMenu()
    {
        FormHarness h;
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        f.findChild<QAction*>("WiringDoctor1")->trigger();
        QCOMPARE(h.messages.size(), size_t(1));
        QVERIFY2(h.messages[0].endsWith(QString::fromStdString(FindingText(Finding::Healthy))),
                 qPrintable(h.messages[0]));
        QVERIFY(!h.messages[0].contains("FAILED"));

        QCOMPARE(f.Retries1->actions().size(), 4);
        f.Retries1->actions().at(2)->trigger(); // 3
        f.findChild<QAction*>("Checkagain1")->trigger();
        // The chosen number is compared after an identification has run with it, so the command
        // must neither ignore nor reset it.
        QCOMPARE(f.programmer().EntryRetries, 3);

        // A part that never answers: the doctor names the cause.
        h.simulated->setWiringFault(sim::WiringFault::SclkOpen);
        f.findChild<QAction*>("WiringDoctor1")->trigger();
        QCOMPARE(h.messages.size(), size_t(2));
        QVERIFY2(h.messages[1].contains("FAILED"), qPrintable(h.messages[1]));
    }

    void menusAboutAndExit()
    {
        FormHarness h;
        TForm1& f = *h.form;
        const QStringList fills{"Fill by pattern \"30\" (\"HALT\")",
                                "Fill by pattern \"55\" (\"01010101\")",
                                "Fill by pattern \"FF\"",
                                "Fill by pattern \"0,1,2,3...\" (8-bit)",
                                "Fill by pattern \"0,2,4,6...\" (16-bit)",
                                "Fill by \"random\" pattern (16-bit)"};
        QStringList captions;
        for (QAction* a : f.PopupMenu2->actions())
            captions << a->text();
        QCOMPARE(captions, fills);
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(16)), 3);
        f.findChild<QAction*>("FFpattern1")->trigger();
        QCOMPARE(StatusText(f), QString("16 bytes cleared."));
        // The fill covers the 16 loaded bytes and no more, which gives two rows of 8. Each row
        // ends in a space, and no line break follows the last one.
        QCOMPARE(f.Memo1->toPlainText(), QString("0000: FF FF FF FF FF FF FF FF \n0008: FF FF FF FF FF FF FF FF "));

        WaitForPart(h, "CY8C27443 (16K)");
        // Emptied first, because the box already shows the right part and the comparison would
        // pass without a new identification. The check follows the trigger directly, so the
        // identification has to finish inside it.
        f.Memo3->setText("");
        f.findChild<QAction*>("Checkagain1")->trigger();
        QCOMPARE(f.Memo3->text(), QString("CY8C27443 (16K)"));
        QCOMPARE(StatusText(f), QString("Ready"));

        f.Button13->click();
        QCOMPARE(h.messages.size(), size_t(1));
        const QStringList about = h.messages[0].split('\n');
        QCOMPARE(about.size(), 6);
        QCOMPARE(about[2], QString());
        QCOMPARE(about[3].trimmed(), QString("Vendrix CH341A"));
        // The line is indented with spaces, so the text is compared trimmed and the indent is
        // checked on its own.
        QVERIFY(about[3].startsWith(' '));
        QCOMPARE(about[4], QString());
        QCOMPARE(about[5].trimmed(), QString("v1.20"));

        f.Button15->click();
        QVERIFY(!f.isVisible());
        // Closing the bridge must be the last thing done to it. Any later call would reach a
        // device already given back.
        QVERIFY(h.backend->lastCallWasClose);
    }

    // Beyond the buttons: a dropped file loads as Load does; Ctrl+O opens the Load dialog.
    void dropAndShortcutLoad()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        const QString path = h.writeFile("dropped.bin", *CountingImage(64));
        // Both events hold only a pointer to this object, so it has to live until the drop has
        // been delivered.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &enter);
        // Qt delivers a drop only to a widget that accepted the drag entering it. The events are
        // sent by hand here, so that acceptance is checked explicitly.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &drop);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - dropped.bin"));
        QCOMPARE(StatusText(f), QString("64 bytes loaded."));
        QVERIFY(f.Button9->isEnabled());

        f.activateWindow();
        // Qt runs a shortcut only in the active window, so the key press would be lost if it were
        // sent before activation.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // The dialog's answer must be in place before the key is pressed, since the shortcut asks
        // for it straight away.
        h.dialogs->openAnswer = FileChoice{h.writeFile("keyed.bin", *CountingImage(128)), 3};
        QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(f.caption(), QString("Vendrix CH341A - keyed.bin"), kWait);
        QCOMPARE(StatusText(f), QString("128 bytes loaded."));
    }

    // A failure the core reports by throwing is shown and the window goes on.
    void exceptionsAreShown()
    {
        FormHarness h;
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("image.bin", *CountingImage(16384)), 3);
        WaitForPart(h, "CY8C27443 (16K)");
        QTRY_VERIFY_WITH_TIMEOUT(f.Button1->isEnabled(), kWait);
        h.backend->blocks = 0;
        h.backend->throwAtBlock = 20;
        // The bar stands at 0 both before and after the run, so its final value alone would prove
        // nothing. valueChanged is sent only on a real change, so two signals mean that it moved
        // up and came back.
        QSignalSpy progress(f.ProgressBar1, &QProgressBar::valueChanged);
        f.Button1->click(); // on a worker
        WaitForRunEnd(f);
        QCOMPARE(h.messages.size(), size_t(1));
        // The exception is thrown on the worker's thread and has to be carried over to the window,
        // which shows it once as a message.
        QVERIFY(h.messages[0].contains("nobody expected"));
        QVERIFY(f.Timer1->isActive());
        // The worker's ending ran all the same: progress back to 0, target parked.
        QVERIFY(progress.count() >= 2);
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(f.programmer().resetBox().checked());
        // Turns the fault off, so the erase below shows whether the window can still run a command
        // after the failure.
        h.backend->throwAtBlock = 0;
        f.Button6->click(); // the window goes on
        QCOMPARE(StatusText(f), QString("Target erased!"));
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file, and that generated code needs the
// full class definition before it.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
