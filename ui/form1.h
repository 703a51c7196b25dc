// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: every control at its place, the command handlers under
// their usual names, the presence monitor and the two workers. The handlers
// read the settings, call the core and show what it reports.

#include "image/image.h"
#include "link/usb/usb_transport.h"
#include "image/pattern_generator.h"
#include "app/open_failure_notice.h"
#include "target/programmer.h"
#include "ui/file_dialogs.h"
#include "ui/recent_files.h"
#include "ui/thread_safe_status.h"
#include "ui/window_display.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QFileSystemWatcher;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vendrix::ui {

class WorkerThread;

// What the window starts with besides its controls' defaults.
struct FormSetup {
    QString simulatedPart;                           // non-empty: the programmer is simulated; the caption says so
    bool powerOnReset = false;                       // "PowerOn Reset" chosen at start
    bool supply3V3 = false;                          // "+3.3 V" chosen at start
    bool safeWire = false;                           // "Safe wire" chosen at start
    std::shared_ptr<FileDialogs> dialogs;            // nullptr: the real dialogs
    std::function<void(const QString&)> showMessage; // nullptr: a modal message box
    std::function<bool(const QString&)> ask;         // a yes/no question; nullptr: a question box, No by default
    std::shared_ptr<Ch341Backend> backend;           // the bridge the window drives (nullptr: none)
    std::shared_ptr<UsbTransport> usb; // its USB side, for the wiring doctor's bridge check (nullptr: simulated)
    size_t bridgeIndex = 0;            // which CH341A on the bus, in bus order
    // Makes the back end drive another CH341A on the same bus (nullptr: no choice).
    std::function<void(size_t index)> useBridge;
    // Where the recent files are kept; empty: RecentFiles::DefaultStorePath().
    QString recentFilesStore;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(FormSetup setup = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr const char* kBaseCaption = "Vendrix CH341A";

    // The window caption as the file commands keep it (without the
    // simulated-programmer note).
    QString caption() const { return caption_; }
    Programmer& programmer() { return *programmer_; }
    // The bridge the window, its workers and its presence monitor drive.
    Ch341Bridge& bridge() { return bridge_; }
    const Image& image() const { return *image_; }
    // The image holds data no file has: read from a part or filled since
    // the last load or save.
    bool imageUnsaved() const { return imageUnsaved_; }
    bool workerRunning() const { return worker_ != nullptr; }

    // Controls, named by kind and number.
    QWidget* Panel1;
    QPlainTextEdit* Memo1;
    QGroupBox* GroupBox1;
    QPushButton* Button4;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button1;
    QPushButton* Button6;
    QPushButton* Button7;
    QGroupBox* GroupBox2;
    QLineEdit* Memo3;
    QPushButton* Button16;
    QPushButton* Button18;
    QPushButton* Button19;
    QGroupBox* GroupBox3;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QPushButton* Button8;
    QPushButton* Button11;
    QPushButton* Button9;
    QPushButton* Button12;
    QGroupBox* GroupBox5;
    QLineEdit* Memo4;
    QLabel* Label1;
    QLabel* Label2;
    QCheckBox* CheckBox2;
    QGroupBox* GroupBox4;
    QPlainTextEdit* Memo2;
    QProgressBar* ProgressBar1;
    QWidget* Panel2;
    QPushButton* Button13;
    QPushButton* Button14;
    QPushButton* Button15;
    QPushButton* Button18Stop;
    QGroupBox* GroupBox8;
    QGroupBox* GroupBox6;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QGroupBox* GroupBox7;
    QRadioButton* RadioButton5;
    QRadioButton* RadioButton6;
    QGroupBox* GroupBox9;
    QCheckBox* CheckBox5;
    QLabel* Label3;
    QCheckBox* CheckBox4;
    QLabel* Label4;
    QCheckBox* CheckBox3;
    QLabel* Label5;
    QPlainTextEdit* Memo5;
    QPlainTextEdit* Memo6;
    QPushButton* Button10;
    QPushButton* Button17;
    QLineEdit* Edit1;
    QTimer* Timer1;
    QMenu* PopupMenu1;
    QAction* SafeWire1;         // checked: clocks go one by one (the safe wire) instead of as SPI bytes
    QAction* WriteBlankBlocks1; // checked: program writes blank blocks (all 00) too, not leaving them to the erase
    QMenu* Retries1;            // further target entries after one that finds no part: 0, 1, 3 or 5
    QMenu* Bridges1;            // the CH341A bridges on the bus, to choose from when there are several
    QMenu* PopupMenu2;
    QMenu* RecentFiles1; // the Load button's menu: the files last loaded or saved

    // Handlers.
    void Button4Click(int tag);  // Read (tag 0) and Verify (tag 1): start mythread1
    void Button1Click();         // Program: start mythread2
    void Button3Click();         // ChkSum
    void Button6Click();         // Erase
    void Button7Click();         // Secure
    void Button8Click();         // Load
    void Button9Click();         // Reload
    void Button11Click();        // Save
    void Button12Click(int tag); // Clear (0) and the fills (1..6)
    void Button13Click();        // About
    void Button14Click();        // Settings >> / <<
    void Button15Click();        // Exit
    void Button18StopClick();    // Stop!
    void Button10Click();        // speed test
    void Button17Click();        // table generator
    void Checkagain1Click();
    void WiringDoctor1Click(); // the wiring doctor's checklist, in a message
    void Bridges1Show();       // lists the bridges attached now
    void RecentFiles1Show();   // lists the files last loaded or saved
    void BridgeClick(size_t index);
    void Timer1Timer();
    void CheckBox2Click();
    void RadioButton1Click(); // rebuilds the listing (both format radios)
    void RadioButton3Click(); // PowerOn Reset
    void RadioButton4Click(); // XRES Reset

    // The worker routines, run on mythread1 / mythread2.
    void Button18Click();
    void Button19Click();

    // Loads `path` as Load does after its dialog.
    void loadFile(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void buildPanel1();
    void buildPanel2();
    void buildSettings();
    void buildDeveloperTools();
    void buildMenus();
    void addToolTips();
    void showSettingsArea(bool shown);
    // The window is never smaller than its controls' layout (baseWidth by the
    // client height); what it grows beyond that goes to the view.
    void setBaseWidth(int width);
    void growBy(QSize delta);
    // The view is wide enough to show each hex row's characters beside it.
    bool viewFitsCharacters() const;
    void connectHandlers();

    void setCaption(const QString& caption);
    void readSettings();
    void setButtonStates(bool present);
    void showResetModeCaptions(bool powerOn);
    void showPins();
    // Runs a handler; a failure the core reports by throwing is shown and the window goes on.
    void guarded(const std::function<void()>& handler);

    // Worker runs: the fence is raised on the window thread before the
    // worker starts and lowered once its thread has ended.
    void startWorker(WorkerThread* worker);
    void setFenced(bool fenced);
    void workerFinished();
    void showFailure(const QString& what);
    // Asks whether to stop the run and quit; true for yes.
    bool askToStopRunAndQuit();
    // True when the image holds nothing unsaved, or the user lets it go.
    bool mayDiscardImage();
    // Loads `path` into the image; a load that fails leaves the image, the
    // view and the save proposal as they were. True when it loaded.
    bool loadInto(const QString& path);
    // After a read run: a whole read shows as the image without a file; any
    // other end shows the image as it was again.
    void finishReadRun();
    // Watches the file Reload reads, so that a change on disk (a new build of
    // the firmware) is offered for Reload.
    void watchRememberedFile();
    void offerReloadOfChangedFile();

    FormSetup setup_;
    QString caption_ = QString::fromLatin1(kBaseCaption);
    std::unique_ptr<Image> image_;
    std::unique_ptr<WindowDisplay> display_;
    std::unique_ptr<ThreadSafeStatus> status_;
    Ch341Bridge bridge_;
    std::unique_ptr<Programmer> programmer_;
    PatternGenerator patternGenerator_;

    QString rememberedFileName_; // what Reload reads
    FileChoice openChoice_;      // what the open dialog shows
    FileChoice saveProposal_;    // what the save dialog proposes

    bool programmerWasPresent_ = false;
    OpenFailureNotice openFailureNotice_; // a bridge that is there but cannot be opened
    WorkerThread* worker_ = nullptr;
    bool readWorker_ = false;                      // the running worker is a read/verify run
    TargetResult readResult_ = TargetResult::Done; // set by the read worker, read once it has ended
    bool imageUnsaved_ = false;
    std::unique_ptr<RecentFiles> recentFiles_;
    int baseWidth_ = 0;  // the layout's width: with or without the settings area
    QSize growth_{0, 0}; // how far the window is larger than its layout
    QFileSystemWatcher* fileWatcher_ = nullptr;
    QTimer* fileChangeSettle_ = nullptr; // one question for the several signals of one write
    bool closeAfterRun_ = false;
    bool showingFailure_ = false; // one failure box at a time, though the timer goes on
};

} // namespace vendrix::ui
