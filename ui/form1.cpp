// SPDX-License-Identifier: GPL-3.0-or-later
// The window's handlers: each reads the settings, calls the core and shows
// what it reports.

#include "ui/form1.h"

#include "common/version.h"
#include "image/buffer_fill.h"
#include "image/caption.h"
#include "image/image_files.h"
#include "image/listing.h"
#include "link/ch341.h"
#include "target/wire_fallback.h"
#include "target/wiring_doctor.h"
#include "ui/developer_tools.h"
#include "ui/memo_text.h"
#include "ui/stop_click_guard.h"
#include "ui/workers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

namespace vendrix::ui {
namespace {

// File names and captions between Qt and the core, in the system's encoding.
std::string ToCore(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString FromCore(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// The system's reason under a file message, when there is one.
void AddReason(StatusSink& status, const std::string& reason)
{
    if (!reason.empty())
        status.addStatusLine("Open error: " + reason + ".");
}

} // namespace

TForm1::TForm1(FormSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), image_(std::make_unique<Image>())
{
    if (!setup_.dialogs)
        setup_.dialogs = std::make_shared<QtFileDialogs>();
    if (!setup_.showMessage)
        setup_.showMessage = [this](const QString& text) {
            QMessageBox::information(this, QString::fromLatin1(kBaseCaption), text);
        };
    if (!setup_.ask)
        setup_.ask = [this](const QString& question) {
            return QMessageBox::question(this, QString::fromLatin1(kBaseCaption), question,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        };
    recentFiles_ = std::make_unique<RecentFiles>(setup_.recentFilesStore.isEmpty() ? RecentFiles::DefaultStorePath()
                                                                                   : setup_.recentFilesStore);
    buildControls();
    display_ = std::make_unique<WindowDisplay>(DisplayWidgets{Memo1, Memo2, Memo3, ProgressBar1, CheckBox2});
    status_ = std::make_unique<ThreadSafeStatus>(this, *display_);
    bridge_ = Ch341Bridge(setup_.backend);
    programmer_ = std::make_unique<Programmer>(bridge_, *status_);
    if (setup_.powerOnReset)
        showResetModeCaptions(true);
    setCaption(caption_);
    connectHandlers();
    fileWatcher_ = new QFileSystemWatcher(this);
    fileChangeSettle_ = new QTimer(this);
    fileChangeSettle_->setSingleShot(true);
    fileChangeSettle_->setInterval(300);
    connect(fileWatcher_, &QFileSystemWatcher::fileChanged, fileChangeSettle_, qOverload<>(&QTimer::start));
    connect(fileChangeSettle_, &QTimer::timeout, this, &TForm1::offerReloadOfChangedFile);
    Timer1->start();
}

TForm1::~TForm1()
{
    // Nothing may outlive the window's state: a running worker is stopped
    // at its next block and waited for.
    if (worker_) {
        programmer_->StopRequest.store(1);
        worker_->wait();
        delete worker_;
    }
}

void TForm1::connectHandlers()
{
    auto onClick = [this](QPushButton* button, std::function<void()> handler) {
        connect(button, &QPushButton::clicked, this, [this, handler] { guarded(handler); });
    };
    onClick(Button4, [this] { Button4Click(0); });
    onClick(Button2, [this] { Button4Click(1); });
    onClick(Button3, [this] { Button3Click(); });
    onClick(Button1, [this] { Button1Click(); });
    onClick(Button6, [this] { Button6Click(); });
    onClick(Button7, [this] { Button7Click(); });
    onClick(Button8, [this] { Button8Click(); });
    onClick(Button11, [this] { Button11Click(); });
    onClick(Button9, [this] { Button9Click(); });
    onClick(Button12, [this] { Button12Click(kFillZero); });
    onClick(Button13, [this] { Button13Click(); });
    onClick(Button14, [this] { Button14Click(); });
    onClick(Button15, [this] { Button15Click(); });
    onClick(Button18Stop, [this] { Button18StopClick(); });
    onClick(Button10, [this] { Button10Click(); });
    onClick(Button17, [this] { Button17Click(); });
    new StopClickGuard(Button18Stop, {Button13, Button14, Button15}, this);

    Button8->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Button11->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Button15->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Active only while Stop! is shown, that is during a run.
    Button18Stop->setShortcut(QKeySequence(Qt::Key_Escape));

    connect(RadioButton1, &QRadioButton::clicked, this, [this] { guarded([this] { RadioButton1Click(); }); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { guarded([this] { RadioButton1Click(); }); });
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] { RadioButton3Click(); });
    });
    connect(RadioButton4, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] { RadioButton4Click(); });
    });
    // A click, not a program setting the box: the core drives D0 for those itself.
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { guarded([this] { CheckBox2Click(); }); });

    auto showMenu = [this](QWidget* owner, QMenu* menu) {
        connect(owner, &QWidget::customContextMenuRequested, this,
                [owner, menu](const QPoint& at) { menu->popup(owner->mapToGlobal(at)); });
    };
    Memo3->setContextMenuPolicy(Qt::CustomContextMenu);
    showMenu(GroupBox2, PopupMenu1);
    showMenu(Memo3, PopupMenu1);
    showMenu(Button12, PopupMenu2);
    showMenu(Button8, RecentFiles1);

    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
}

void TForm1::guarded(const std::function<void()>& handler)
{
    QString failure;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown failure.");
    }
    showFailure(failure);
}

void TForm1::setCaption(const QString& caption)
{
    caption_ = caption;
    QString title = caption;
    if (!setup_.simulatedPart.isEmpty())
        title += QStringLiteral("   [simulated programmer, %1 attached]").arg(setup_.simulatedPart);
    setWindowTitle(title);
}

void TForm1::readSettings()
{
    programmer_->settings.powerOnReset = RadioButton3->isChecked();
    programmer_->settings.supply3V3 = RadioButton5->isChecked();
    programmer_->settings.listingHex = RadioButton2->isChecked();
    programmer_->settings.wire = SafeWire1->isChecked() ? WireKind::Safe : WireKind::Fast;
    programmer_->settings.writeBlankBlocks = WriteBlankBlocks1->isChecked();
    for (const QAction* item : Retries1->actions())
        if (item->isChecked())
            programmer_->EntryRetries = item->data().toInt();
}

void TForm1::RecentFiles1Show()
{
    RecentFiles1->clear();
    for (const QString& path : recentFiles_->files()) {
        QAction* item = RecentFiles1->addAction(path);
        item->setEnabled(!worker_ && QFileInfo::exists(path));
        connect(item, &QAction::triggered, this, [this, path] { guarded([this, path] { loadFile(path); }); });
    }
    if (recentFiles_->files().isEmpty())
        RecentFiles1->addAction(QStringLiteral("No recent files"))->setEnabled(false);
}

void TForm1::Bridges1Show()
{
    Bridges1->clear();
    const std::vector<UsbBridgeInfo> bridges = setup_.usb->listBridges();
    for (size_t n = 0; n < bridges.size(); ++n) {
        const UsbBridgeInfo& b = bridges[n];
        QString caption = QStringLiteral("%1: bus %2, device %3").arg(n).arg(b.bus).arg(b.address);
        if (!b.canOpen && n != setup_.bridgeIndex)
            caption += QStringLiteral(" (") + QString::fromStdString(b.whyNot) + QLatin1Char(')');
        QAction* item = Bridges1->addAction(caption);
        item->setCheckable(true);
        item->setChecked(n == setup_.bridgeIndex);
        item->setEnabled(!worker_);
        connect(item, &QAction::triggered, this, [this, n] { guarded([this, n] { BridgeClick(n); }); });
    }
    if (bridges.empty())
        Bridges1->addAction(QStringLiteral("No CH341A attached"))->setEnabled(false);
}

void TForm1::BridgeClick(size_t index)
{
    if (worker_ || index == setup_.bridgeIndex)
        return;
    // The part on the old bridge is released; the presence monitor opens the
    // new one at its next tick and identifies its part.
    programmer_->park();
    bridge_.CH341CloseDevice();
    setup_.useBridge(index);
    setup_.bridgeIndex = index;
    programmerWasPresent_ = false;
    status_->setDeviceName("");
}

void TForm1::WiringDoctor1Click()
{
    // The presence monitor and the workers drive the same bridge.
    if (worker_)
        return;
    readSettings();
    const DoctorReport report = RunWiringDoctor(bridge_, programmer_->settings, setup_.usb.get(), setup_.bridgeIndex);
    QStringList lines;
    for (const std::string& line : report.lines())
        lines << QString::fromStdString(line);
    setup_.showMessage(lines.join(QLatin1Char('\n')));
}

// ---- Target commands ----

void TForm1::Checkagain1Click()
{
    readSettings();
    RunWithWireFallback(*programmer_, WireVerdicts::Entry, [this] { return programmer_->checkAgain(); });
}

void TForm1::Button4Click(int tag)
{
    readSettings();
    programmer_->VerifyMode = tag == 1 ? 1 : 0;
    if (programmer_->VerifyMode == 0 && !mayDiscardImage())
        return;
    readWorker_ = true;
    startWorker(new mythread1(*this));
}

void TForm1::Button1Click()
{
    readSettings();
    readWorker_ = false;
    startWorker(new mythread2(*this));
}

void TForm1::Button18Click()
{
    readResult_ = RunWithWireFallback(*programmer_, WireVerdicts::EntryAndRead,
                                      [this] { return programmer_->readOrVerify(*image_); });
}

void TForm1::Button19Click()
{
    RunWithWireFallback(*programmer_, WireVerdicts::Entry, [this] { return programmer_->program(*image_); });
}

void TForm1::Button18StopClick() { programmer_->StopRequest.store(1); }

void TForm1::Button3Click()
{
    readSettings();
    RunWithWireFallback(*programmer_, WireVerdicts::Entry, [this] { return programmer_->deviceChecksum(*image_); });
}

void TForm1::Button6Click()
{
    readSettings();
    RunWithWireFallback(*programmer_, WireVerdicts::Entry, [this] { return programmer_->erase(); });
}

void TForm1::Button7Click()
{
    readSettings();
    RunWithWireFallback(*programmer_, WireVerdicts::Entry, [this] { return programmer_->secure(*image_); });
}

// ---- Workers ----

void TForm1::startWorker(WorkerThread* worker)
{
    programmer_->StopRequest.store(0); // a stop from an earlier run is forgotten
    // The fence goes up here, on the window thread, before the worker
    // exists: no click that follows can reach a fenced control.
    setFenced(true);
    worker_ = worker;
    connect(worker, &WorkerThread::failed, this, &TForm1::showFailure, Qt::QueuedConnection);
    connect(worker, &QThread::finished, this, &TForm1::workerFinished, Qt::QueuedConnection);
    worker->start();
}

void TForm1::setFenced(bool fenced)
{
    if (fenced)
        Timer1->stop();
    else
        Timer1->start();
    Panel1->setEnabled(!fenced);
    Panel2->setVisible(!fenced);
    // Hidden, not only covered, between runs: out of the Tab order and its Escape key idle.
    Button18Stop->setVisible(fenced);
    // The settings radios would start an identification on the window
    // thread while the worker owns the bridge.
    GroupBox8->setEnabled(!fenced);
}

void TForm1::workerFinished()
{
    // Queued behind every change the worker posted, so these come last.
    worker_->wait();
    worker_->deleteLater();
    worker_ = nullptr;
    setFenced(false);
    if (readWorker_) {
        Button12->setEnabled(true);
        if (programmer_->VerifyMode == 0)
            finishReadRun();
    }
    if (closeAfterRun_)
        close();
}

void TForm1::finishReadRun()
{
    if (readResult_ != TargetResult::Done) {
        RadioButton1Click();
        return;
    }
    imageUnsaved_ = image_->CodeCount > 0;
    Button9->setEnabled(false);
    setCaption(FromCore(CaptionWithoutFile(ToCore(caption_))));
    if (viewFitsCharacters()) // the blocks were listed as they came, hex only
        RadioButton1Click();
    Memo1->verticalScrollBar()->setValue(0);
}

void TForm1::showFailure(const QString& what)
{
    // The timer keeps ticking under a modal box; a failure that repeats
    // every tick must not stack boxes on boxes.
    if (showingFailure_)
        return;
    showingFailure_ = true;
    setup_.showMessage(what);
    showingFailure_ = false;
}

// ---- Image and files ----

void TForm1::RadioButton1Click()
{
    Button7->setEnabled(false);
    Memo1->hide();
    Memo1->setPlainText(MemoText(BufferViewText(*image_, RadioButton2->isChecked(), viewFitsCharacters())));
    Memo1->show();
    Button7->setEnabled(image_->SecurityCount > 0);
}

void TForm1::Button12Click(int tag)
{
    if (!mayDiscardImage())
        return;
    RunClearCommand(*image_, tag, patternGenerator_, *status_);
    // A fill is data no file has; a cleared image holds nothing to keep.
    imageUnsaved_ = tag != 0 && image_->CodeCount > 0;
    RadioButton1Click();
}

bool TForm1::mayDiscardImage()
{
    return !imageUnsaved_ || setup_.ask(QStringLiteral("The image holds data that was not saved. Discard it?"));
}

void TForm1::Button8Click()
{
    const std::optional<FileChoice> choice = setup_.dialogs->chooseFileToOpen(this, openChoice_);
    if (!choice)
        return;
    openChoice_.filterIndex = choice->filterIndex;
    loadFile(choice->fileName);
}

void TForm1::loadFile(const QString& path)
{
    openChoice_.fileName = path;
    if (!mayDiscardImage() || !loadInto(path))
        return;
    rememberedFileName_ = path;
    recentFiles_->add(path);
    watchRememberedFile();
    setCaption(FromCore(CaptionWithFile(ToCore(caption_), ToCore(path))));
    Button9->setEnabled(true);
    Button12->setEnabled(true);
}

void TForm1::Button9Click()
{
    if (mayDiscardImage())
        loadInto(rememberedFileName_);
}

bool TForm1::loadInto(const QString& path)
{
    Memo2->hide();
    const LoadOutcome outcome = LoadImageFile(ToCore(path), *image_, *status_);
    AddReason(*status_, outcome.reason);
    Memo2->show();
    if (!outcome.reachedEnd())
        return false;
    imageUnsaved_ = false;
    if (outcome.saveProposal) {
        const QString folder = QFileInfo(path).absolutePath();
        saveProposal_.fileName = folder + QLatin1Char('/') + FromCore(outcome.saveProposal->fileName);
        if (outcome.saveProposal->filterIndex != 0)
            saveProposal_.filterIndex = outcome.saveProposal->filterIndex;
    }
    RadioButton1Click();
    // Named at once when a part is known, not only when Program refuses it.
    if (const std::string tooLarge = ImageTooLargeText(*image_, programmer_->profile); !tooLarge.empty())
        status_->addStatusLine(tooLarge);
    return true;
}

void TForm1::Button11Click()
{
    const std::optional<FileChoice> choice = setup_.dialogs->chooseFileToSave(this, saveProposal_);
    if (!choice)
        return;
    saveProposal_ = *choice;
    // Our own write is no change to offer for Reload.
    fileWatcher_->removePaths(fileWatcher_->files());
    const SaveOutcome outcome = SaveImageFile(ToCore(choice->fileName), choice->filterIndex, *image_, *status_);
    if (outcome.status == SaveStatus::NotOpened)
        AddReason(*status_, outcome.reason);
    if (outcome.nameTaken()) {
        imageUnsaved_ = false;
        rememberedFileName_ = FromCore(outcome.fileName);
        recentFiles_->add(rememberedFileName_);
        openChoice_.fileName = rememberedFileName_;
        setCaption(FromCore(CaptionWithFile(ToCore(caption_), outcome.fileName)));
    }
    watchRememberedFile();
    if (outcome.reloadEnabled())
        Button9->setEnabled(true);
}

void TForm1::watchRememberedFile()
{
    if (!fileWatcher_->files().isEmpty())
        fileWatcher_->removePaths(fileWatcher_->files());
    if (!rememberedFileName_.isEmpty() && QFileInfo::exists(rememberedFileName_))
        fileWatcher_->addPath(rememberedFileName_);
}

void TForm1::offerReloadOfChangedFile()
{
    // A file replaced by a rename is no longer watched: watch the new one.
    watchRememberedFile();
    if (worker_) { // asked once the run is over
        fileChangeSettle_->start();
        return;
    }
    if (!QFileInfo::exists(rememberedFileName_) || !Button9->isEnabled())
        return;
    const QString question =
        QStringLiteral("%1 changed on disk. Reload it?").arg(QFileInfo(rememberedFileName_).fileName());
    if (setup_.ask(question))
        Button9Click();
}

// ---- The window itself ----

void TForm1::Button13Click()
{
    setup_.showMessage(QStringLiteral("Copyright (C) the Vendrix developers.\n"
                                      "Web page: see README.md in the sources.\n"
                                      "\n"
                                      "          %1\n"
                                      "\n"
                                      "                    v%2")
                           .arg(QString::fromLatin1(kBaseCaption), QString::fromLatin1(kVersion)));
}

void TForm1::Button14Click()
{
    const int tag = Button14->property("tag").toInt() == 0 ? 1 : 0;
    Button14->setProperty("tag", tag);
    Button14->setText(tag == 1 ? QStringLiteral("Settings <<") : QStringLiteral("Settings >>"));
    const int width = tag == 1 ? GroupBox8->x() + GroupBox8->width() + 8 : GroupBox8->x() + 2;
    setBaseWidth(width - growth_.width());
    showSettingsArea(tag == 1);
}

void TForm1::showSettingsArea(bool shown)
{
    // Closed, the area is hidden, not merely cut off: no strip of it at the
    // edge, and Tab never lands on a radio the user cannot see.
    GroupBox8->setVisible(shown);
    GroupBox9->setVisible(shown);
}

void TForm1::Button15Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event)
{
    if (worker_ && !closeAfterRun_ && !askToStopRunAndQuit()) {
        event->ignore();
        return;
    }
    if (worker_) {
        // Closed during a run: the worker ends at its next block, then the
        // window closes (workerFinished) and the bridge with it.
        programmer_->StopRequest.store(1);
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    if (!mayDiscardImage()) {
        closeAfterRun_ = false;
        event->ignore();
        return;
    }
    Timer1->stop();
    bridge_.CH341CloseDevice();
    event->accept();
}

bool TForm1::askToStopRunAndQuit()
{
    const char* run = !readWorker_ ? "program" : programmer_->VerifyMode == 1 ? "verify" : "read";
    const QString question = QStringLiteral("A %1 run is in progress. Stop it and quit?").arg(QLatin1String(run));
    // The run goes on while the question is open.
    return QMessageBox::question(this, QString::fromLatin1(kBaseCaption), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, as Space does.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && button && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!worker_ && data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    if (worker_)
        return;
    const QString path = event->mimeData()->urls().first().toLocalFile();
    event->acceptProposedAction();
    guarded([this, path] { loadFile(path); });
}

// ---- Developer tools ----

void TForm1::Button10Click()
{
    const std::optional<long long> ms = RunBridgeSpeedTest(bridge_);
    if (!ms) {
        setup_.showMessage(QStringLiteral("ZozoDovavoveza VE341 is not present"));
        return;
    }
    Edit1->setText(QStringLiteral("ms: %1").arg(*ms));
}

void TForm1::Button17Click() { Memo6->setPlainText(QString::fromLatin1(WriteBytesTableText().c_str())); }

} // namespace vendrix::ui
