// SPDX-License-Identifier: GPL-3.0-or-later
// The window never loses the user's image: a load, read or save that fails
// leaves the image, its view, the caption and the file Reload reads as they
// were, and data no file holds is discarded only after a yes.

#include "form_harness.h"
#include "form_waits.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <algorithm>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace vendrix;
using namespace vendrix::ui;
using namespace vendrix::ui::test;

namespace {

const QString kDiscardQuestion = QStringLiteral("The image holds data that was not saved. Discard it?");

// What a failure must leave alone.
struct WindowState {
    std::unique_ptr<Image> image;
    QString caption;
    QString view;
    bool reloadEnabled;

    static WindowState Of(TForm1& f)
    {
        return {std::make_unique<Image>(f.image()), f.caption(), f.Memo1->toPlainText(), f.Button9->isEnabled()};
    }
};

bool SameImage(const Image& a, const Image& b)
{
    return a.CodeCount == b.CodeCount && a.SecurityCount == b.SecurityCount && a.CodeBuffer == b.CodeBuffer &&
           a.SecurityBuffer == b.SecurityBuffer;
}

void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class WindowDataTest : public QObject {
    Q_OBJECT

private:
    // Loads image.hex (100 bytes and protection) and checks that `fail` then
    // changes none of the window's state, and that Reload still reads it.
    void expectUnchangedAfter(FormHarness& h, const std::function<void()>& fail, const QString& firstStatusLine)
    {
        TForm1& f = *h.form;
        h.loadThroughDialog(h.writeFile("image.hex", *CountingImage(100, 8)), 2);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - image.hex"));
        const WindowState before = WindowState::Of(f);

        fail();
        QVERIFY2(StatusText(f).startsWith(firstStatusLine), qPrintable(StatusText(f)));
        QVERIFY(SameImage(f.image(), *before.image));
        QCOMPARE(f.caption(), before.caption);
        QCOMPARE(f.Memo1->toPlainText(), before.view);
        QCOMPARE(f.Button9->isEnabled(), before.reloadEnabled);
        QVERIFY(h.questions.empty());

        f.Button9->click();
        QCOMPARE(StatusText(f), QString("100 bytes loaded.\nFile contains Security Bits. "));
    }

private slots:
    void failedLoadsKeepTheImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents"); // none: the file is not there
        QTest::addColumn<QString>("status");
        QTest::newRow("missing") << "missing.hex" << QByteArray() << "File not loaded";
        QTest::newRow("empty") << "empty.hex" << QByteArray("") << "No data in file";
        QTest::newRow("corrupt record") << "corrupt.hex" << QByteArray(":0100000001FF\r\n")
                                        << "Incorrect record checksum (line 1).";
        QTest::newRow("unknown format") << "notes.doc" << QByteArray("text")
                                        << "Unknown file format (\".doc\"): nothing loaded.";
    }

    void failedLoadsKeepTheImage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, status);
        FormHarness h("CY8C27443", false);
        const QString path = h.dir.filePath(name);
        if (!contents.isNull())
            WriteText(path, contents);
        expectUnchangedAfter(
            h, [&] { h.loadThroughDialog(path, 2); }, status);
    }

    void failedSaveKeepsTheNameAndReloadReadsTheOldFile()
    {
        FormHarness h("CY8C27443", false);
        expectUnchangedAfter(
            h,
            [&] {
                h.dialogs->saveAnswer = FileChoice{h.dir.filePath("no/such/folder/copy.hex"), 2};
                WaitForTicks(*h.form); // Save is enabled by the monitor's tick
                h.form->Button11->click();
            },
            "File not open");
    }

    void readStoppedAtAProtectedBlockKeepsTheImage()
    {
        FormHarness h;
        h.simulated->target()->setProtection(40, sim::Protection::R);
        WaitForPart(h, "CY8C27443 (16K)");
        expectUnchangedAfter(
            h,
            [&] {
                h.form->Button4->click();
                WaitForRunEnd(*h.form);
            },
            "There are protected blocks.");
    }

    // A new build of the loaded file is offered for Reload; the window's own
    // save of it is not.
    void fileChangedOnDiskIsOfferedForReload()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        const QString path = h.writeFile("image.bin", *CountingImage(64));
        h.loadThroughDialog(path, 3);
        h.writeFile("image.bin", *CountingImage(128));
        QTRY_VERIFY_WITH_TIMEOUT(!h.questions.empty(), kWait);
        QCOMPARE(h.questions, std::vector<QString>{"image.bin changed on disk. Reload it?"});
        QCOMPARE(f.image().CodeCount, 128);

        h.questions.clear();
        h.dialogs->saveAnswer = FileChoice{path, 3};
        WaitForTicks(f);
        f.Button11->click();
        QCOMPARE(StatusText(f), QString("128 bytes saved."));
        QTest::qWait(1000);
        QVERIFY(h.questions.empty());
    }

    // The Load button's menu lists the files last loaded or saved, newest
    // first, for the next window too; choosing one loads it.
    void recentFilesFromTheLoadButton()
    {
        FormHarness h("CY8C27443", false);
        TForm1& f = *h.form;
        const QString first = h.writeFile("first.bin", *CountingImage(16));
        const QString second = h.writeFile("second.bin", *CountingImage(32));
        h.loadThroughDialog(first, 3);
        h.loadThroughDialog(second, 3);
        h.loadThroughDialog(h.dir.filePath("missing.bin"), 3); // not loaded: not listed
        f.RecentFiles1Show();
        QStringList listed;
        for (const QAction* item : f.RecentFiles1->actions())
            listed << item->text();
        QCOMPARE(listed, QStringList({second, first}));

        f.RecentFiles1->actions().at(1)->trigger();
        QCOMPARE(f.image().CodeCount, 16);
        QCOMPARE(f.caption(), QString("Vendrix CH341A - first.bin"));

        FormSetup setup;
        setup.recentFilesStore = h.dir.filePath("config/recent-files");
        setup.showMessage = [](const QString&) {};
        TForm1 next(setup);
        next.RecentFiles1Show();
        QCOMPARE(next.RecentFiles1->actions().at(0)->text(), first);
    }

    // An image larger than the part is named when it loads, and Program
    // refuses it before anything in the part changes.
    void imageTooLargeIsRefusedBeforeTheErase()
    {
        FormHarness h;
        TForm1& f = *h.form;
        WaitForPart(h, "CY8C27443 (16K)");
        auto& flash = h.simulated->target()->flash();
        std::fill(flash.begin(), flash.end(), uint8_t{0x5A});
        h.loadThroughDialog(h.writeFile("big.bin", *CountingImage(32768)), 3);
        QCOMPARE(StatusText(f), QString("32768 bytes loaded.\nThe image holds 32 KB; the CY8C27443 has 16 KB."));
        WaitForTicks(f); // Program is enabled by the monitor's tick
        f.Button1->click();
        WaitForRunEnd(f);
        QCOMPARE(StatusText(f),
                 QString("The image holds 32 KB; the CY8C27443 has 16 KB.\nNothing was erased or written."));
        QVERIFY(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0x5A; }));
    }

    // Read data is no file's: Load, Reload, Read, Clear and Exit ask first,
    // and a no keeps it; a save ends the questions.
    void unsavedDataIsAskedAboutBeforeItGoes()
    {
        FormHarness h;
        TForm1& f = *h.form;
        const QString other = h.writeFile("other.bin", *CountingImage(64));
        WaitForPart(h, "CY8C27443 (16K)");
        f.Button4->click();
        WaitForRunEnd(f);
        QVERIFY(f.imageUnsaved());
        const WindowState read = WindowState::Of(f);

        h.discardAnswer = false;
        const std::vector<std::pair<const char*, std::function<void()>>> discards = {
            {"load", [&] { h.loadThroughDialog(other, 3); }},
            {"read", [&] { f.Button4->click(); }},
            {"clear", [&] { f.Button12->click(); }},
            {"exit", [&] { f.Button15->click(); }},
        };
        for (const auto& [what, discard] : discards) {
            h.questions.clear();
            discard();
            QVERIFY2(h.questions.size() == 1 && h.questions.front() == kDiscardQuestion, what);
            QVERIFY2(!f.workerRunning(), what);
            QVERIFY2(SameImage(f.image(), *read.image), what);
            QCOMPARE(f.Memo1->toPlainText(), read.view);
            QVERIFY2(f.isVisible(), what);
        }

        // A yes lets the load go on; a loaded image asks nothing.
        h.discardAnswer = true;
        h.questions.clear();
        h.loadThroughDialog(other, 3);
        QCOMPARE(h.questions.size(), size_t{1});
        QCOMPARE(f.image().CodeCount, 64);
        QVERIFY(!f.imageUnsaved());
        f.Button12->click();
        QCOMPARE(h.questions.size(), size_t{1});

        // A fill is data no file has; its save ends the questions.
        h.questions.clear();
        f.Button12Click(4);
        QVERIFY(f.imageUnsaved());
        h.dialogs->saveAnswer = FileChoice{h.dir.filePath("fill.bin"), 3};
        WaitForTicks(f);
        f.Button11->click();
        QVERIFY(!f.imageUnsaved());
        f.Button12->click();
        QVERIFY(h.questions.empty());
    }
};

QTEST_MAIN(WindowDataTest)
#include "window_data_test.moc"
