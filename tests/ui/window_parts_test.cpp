// SPDX-License-Identifier: GPL-3.0-or-later
// The window's parts without the window: start options, the status display,
// the thread-safe status and the table generator.

#include "issp/packed_tables.h"
#include "ui/developer_tools.h"
#include "ui/start_options.h"
#include "ui/thread_safe_status.h"
#include "ui/window_display.h"
#include "target/wiring_findings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QWidget>
#include <thread>

using namespace vendrix;
using namespace vendrix::ui;

class WindowPartsTest : public QObject {
    Q_OBJECT

    struct Widgets {
        QWidget parent;
        QPlainTextEdit* listing = new QPlainTextEdit(&parent);
        QPlainTextEdit* status = new QPlainTextEdit(&parent);
        QLineEdit* deviceName = new QLineEdit(&parent);
        QProgressBar* progress = new QProgressBar(&parent);
        QCheckBox* resetBox = new QCheckBox(&parent);
        DisplayWidgets all() { return {listing, status, deviceName, progress, resetBox}; }
    };

private slots:
    void startOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("powerOn");
        QTest::addColumn<bool>("v33");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("vcd");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("ok");
        QTest::newRow("none") << QStringList{} << "" << false << false << ""
                              << "" << false << true;
        QTest::newRow("simulate") << QStringList{"--simulate", "CY8C29466"} << "CY8C29466" << false << false << ""
                                  << "" << false << true;
        QTest::newRow("all") << QStringList{"--simulate", "CY8C27443", "--power-on", "--3v3",
                                            "--trace",    "t.txt",     "--vcd",      "w.vcd"}
                             << "CY8C27443" << true << true << "t.txt"
                             << "w.vcd" << false << true;
        QTest::newRow("help") << QStringList{"--help"} << "" << false << false << ""
                              << "" << true << true;
        QTest::newRow("missing part") << QStringList{"--simulate"} << "" << false << false << ""
                                      << "" << false << false;
        QTest::newRow("missing trace") << QStringList{"--trace"} << "" << false << false << ""
                                       << "" << false << false;
        QTest::newRow("missing dump") << QStringList{"--vcd"} << "" << false << false << ""
                                      << "" << false << false;
        QTest::newRow("unknown") << QStringList{"--fast"} << "" << false << false << ""
                                 << "" << false << false;
    }
    void startOptions()
    {
        QFETCH(QStringList, args);
        std::vector<std::string> argv;
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        const WindowStartOptions o = ParseWindowStartOptions(argv);
        QFETCH(bool, ok);
        QCOMPARE(o.ok(), ok);
        if (!ok)
            return;
        QFETCH(QString, part);
        QFETCH(bool, powerOn);
        QFETCH(bool, v33);
        QFETCH(QString, trace);
        QFETCH(QString, vcd);
        QFETCH(bool, help);
        QCOMPARE(QString::fromStdString(o.bridge.simulatePart), part);
        QCOMPARE(o.powerOnReset, powerOn);
        QCOMPARE(o.bridge.supplySwitch, powerOn); // the simulated board is wired for the chosen mode
        QCOMPARE(o.supply3V3, v33);
        QCOMPARE(QString::fromStdString(o.bridge.traceFile), trace);
        QCOMPARE(QString::fromStdString(o.bridge.vcdFile), vcd);
        QCOMPARE(o.help, help);
        QVERIFY(o.bridge.paced); // the window always runs the simulator at a board's pace
    }

    void usbStartOptions()
    {
        auto parse = [](std::vector<std::string> args) { return ParseWindowStartOptions(args); };
        const WindowStartOptions emulated = parse({"--simulate", "CY8C21434", "--usb-emulator"});
        QVERIFY(emulated.ok());
        QVERIFY(emulated.bridge.usbEmulator);
        const WindowStartOptions second = parse({"--device", "2"});
        QVERIFY(second.ok());
        QCOMPARE(second.bridge.deviceIndex, size_t(2));
        QVERIFY(!parse({"--usb-emulator"}).ok()); // nothing to emulate without a part
        QVERIFY(!parse({"--device"}).ok());
        QVERIFY(!parse({"--device", "x"}).ok());
        QVERIFY(!parse({"--device", "-1"}).ok());
        QVERIFY(parse({"--version"}).version);
        QVERIFY(parse({"--wire", "safe"}).safeWire);
        QVERIFY(!parse({"--wire", "fast"}).safeWire);
        QVERIFY(!parse({"--wire", "slow"}).ok());
        QVERIFY(!parse({"--wire"}).ok());
    }

    // Multi-line texts go in whole: no line is dropped, a trailing empty one included.
    void statusKeepsEveryLine()
    {
        Widgets w;
        WindowDisplay display(w.all());
        display.setStatus("There are protected blocks.\r\nProcess terminated.");
        QCOMPARE(w.status->toPlainText(), QString("There are protected blocks.\nProcess terminated."));
        display.setStatus("first\r\nsecond\r\n");
        QCOMPARE(w.status->toPlainText(), QString("first\nsecond\n"));
        display.setStatus("");
        display.addStatusLine("one");
        display.addStatusLine("");
        display.addStatusLine("three");
        QCOMPARE(w.status->toPlainText(), QString("one\n\nthree"));
        display.insertStatusLine("Data have different length.");
        QCOMPARE(w.status->toPlainText(), QString("Data have different length.\none\n\nthree"));
        display.setStatus("  Device not found ");
        QCOMPARE(w.status->toPlainText(), QString("  Device not found "));
        // The wiring hints name the resistor in ohms, in UTF-8.
        display.addStatusLine(FindingText(Finding::NoSeriesResistor));
        QVERIFY(w.status->toPlainText().contains(QString::fromUtf8("1 k\u03A9 between D5 and SDATA")));
    }

    // The bar shows its percent and the time left while a run goes, and is
    // bare again at the run's end.
    void progressShowsPercentAndTimeLeft()
    {
        Widgets w;
        WindowDisplay display(w.all());
        display.setProgress(0);
        QVERIFY(!w.progress->isTextVisible());
        display.setProgress(50);
        QVERIFY(w.progress->isTextVisible());
        QCOMPARE(w.progress->text(), QString::fromUtf8("50%  \u00B7  0 s left"));
        display.setProgress(0);
        QVERIFY(!w.progress->isTextVisible());
    }

    void listingAppendsBlocks()
    {
        Widgets w;
        WindowDisplay display(w.all());
        display.addListing("0000: 00 \r\n0008: 01 ");
        display.addListing("0010: 02 ");
        QCOMPARE(w.listing->toPlainText(), QString("0000: 00 \n0008: 01 \n0010: 02 "));
        display.clearListing();
        QCOMPARE(w.listing->toPlainText(), QString());
    }

    // A worker's changes arrive on the window thread, all of them, in order.
    void workerChangesArriveInOrder()
    {
        Widgets w;
        WindowDisplay display(w.all());
        ThreadSafeStatus status(&w.parent, display);
        constexpr int kLines = 2000;
        std::thread worker([&] {
            status.setStatus("start");
            for (int i = 0; i < kLines; ++i) {
                status.addStatusLine(std::to_string(i));
                status.setProgress(i % 101);
            }
            status.setDeviceName("CY8C29466 (32K)");
            status.setResetBoxChecked(true);
        });
        worker.join();
        QCOMPARE(w.status->toPlainText(), QString()); // nothing applied off the window thread
        QTRY_VERIFY_WITH_TIMEOUT(w.resetBox->isChecked(), 20000);
        const QStringList lines = w.status->toPlainText().split('\n');
        QCOMPARE(lines.size(), kLines + 1);
        for (int i = 0; i < kLines; ++i)
            QCOMPARE(lines[i + 1], QString::number(i));
        QCOMPARE(w.progress->value(), (kLines - 1) % 101);
        QCOMPARE(w.deviceName->text(), QString("CY8C29466 (32K)"));
    }

    void generatorEntries()
    {
        const QString text = QString::fromStdString(WriteBytesTableText());
        QVERIFY(text.startsWith(", 0x"));
        const QStringList entries = text.mid(4).split(", 0x");
        QCOMPARE(entries.size(), 64);
        QCOMPARE(entries[0], QString("90,0x00,0x1C"));
        QCOMPARE(entries[1], QString("90,0x20,0x1C"));
        QCOMPARE(entries[32], QString("94,0x00,0x1C"));
        QCOMPARE(entries[63], QString("97,0xE0,0x1C"));
        QCOMPARE(QString::fromStdString(WriteBytesTableText()), text);
        // The same bytes as the table the block transfer sends.
        for (int i = 0; i < 64; ++i)
            QCOMPARE(entries[i], QString::asprintf("%02X,0x%02X,0x%02X", WRITE_BYTES[i * 3], WRITE_BYTES[i * 3 + 1],
                                                   WRITE_BYTES[i * 3 + 2]));
    }
};

QTEST_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
