// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls at their places, with their captions and start states.

#include "ui/form1.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace vendrix::ui {
namespace {

constexpr int kStartClientWidth = 526;
constexpr int kClientHeight = 321;

// DejaVu Sans: 11 pixels for the window, 10 where a caption would not fit its control otherwise.
QFont WindowFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

template <typename W>
W* Place(W* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int left, int top, int width, int height)
{
    auto* button = Place(new QPushButton(QString::fromLatin1(caption), parent), left, top, width, height);
    button->setAutoDefault(false);
    return button;
}

QGroupBox* MakeGroup(QWidget* parent, const char* title, int left, int top, int width, int height)
{
    return Place(new QGroupBox(QString::fromLatin1(title), parent), left, top, width, height);
}

QLineEdit* MakeReadOnlyBox(QWidget* parent, const char* text, int left, int top, int width, int height)
{
    auto* box = Place(new QLineEdit(QString::fromLatin1(text), parent), left, top, width, height);
    box->setReadOnly(true);
    box->setCursorPosition(0);
    return box;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* text, int left, int top, int width, int height)
{
    auto* memo = Place(new QPlainTextEdit(QString::fromLatin1(text), parent), left, top, width, height);
    memo->setReadOnly(true);
    return memo;
}

QRadioButton* MakeRadio(QWidget* parent, const char* caption, int left, int top, int width, int height)
{
    return Place(new QRadioButton(QString::fromLatin1(caption), parent), left, top, width, height);
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int left, int top, int width, int height,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = Place(new QLabel(QString::fromLatin1(caption), parent), left, top, width, height);
    label->setAlignment(alignment);
    return label;
}

// The run's fence disables the panel, not these: they keep their colours
// while a worker writes to them, as they would in a panel that is merely
// switched off.
void KeepColoursWhenPanelDisabled(QWidget* widget)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Window, QPalette::WindowText,
                                     QPalette::Highlight, QPalette::HighlightedText, QPalette::Button})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    widget->setPalette(palette);
}

QCheckBox* MakePinBox(QWidget* parent, int left, int top)
{
    auto* box = Place(new QCheckBox(parent), left, top, 17, 17);
    box->setTristate(true); // the grey state is allowed, never set
    box->setEnabled(false);
    return box;
}

// The package's icon, built into the program.
QIcon WindowIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/org.vendrix.Vendrix.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

void TForm1::buildControls()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(WindowFont(11));
    setAcceptDrops(true);

    buildPanel1();
    // Stop! lies under Panel2: created between the two panels, so Panel1
    // does not cover it and Panel2 does.
    Button18Stop = MakeButton(this, "Stop!", 356, 284, 77, 21);
    Button18Stop->hide(); // shown during runs only
    buildPanel2();
    buildSettings();
    showSettingsArea(false);
    buildDeveloperTools();
    buildMenus();
    addToolTips();
    setWindowIcon(WindowIcon());

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    resize(kStartClientWidth, kClientHeight);
    setBaseWidth(kStartClientWidth);
}

void TForm1::setBaseWidth(int width)
{
    baseWidth_ = width;
    setMinimumSize(width, kClientHeight);
    resize(width + growth_.width(), height());
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (baseWidth_ == 0) // still being built
        return;
    const QSize growth(std::max(0, width() - baseWidth_), std::max(0, height() - kClientHeight));
    growBy(growth - growth_);
    growth_ = growth;
}

bool TForm1::viewFitsCharacters() const
{
    const QFontMetrics metrics(Memo1->font());
    const int row = metrics.horizontalAdvance(QStringLiteral("00000: 00 11 22 33 44 55 66 77  01234567"));
    return Memo1->viewport()->width() >= row + 2 * Memo1->document()->documentMargin() + 4;
}

// The view takes the new room; what lies right of it or below it moves along.
void TForm1::growBy(QSize delta)
{
    if (delta.isNull())
        return;
    const bool characters = viewFitsCharacters();
    const auto grow = [](QWidget* w, QSize by) { w->resize(w->size() + by); };
    const auto move = [](QWidget* w, int dx, int dy) { w->move(w->x() + dx, w->y() + dy); };
    grow(Panel1, delta);
    grow(Memo1, delta);
    move(GroupBox1, delta.width(), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox3, GroupBox5})
        move(w, 0, delta.height());
    for (QWidget* w : std::initializer_list<QWidget*>{Panel2, Button18Stop})
        move(w, delta.width(), delta.height());
    // The status box takes the height beside the view: long messages show whole.
    move(GroupBox4, delta.width(), 0);
    grow(GroupBox4, QSize(0, delta.height()));
    grow(Memo2, QSize(0, delta.height()));
    move(ProgressBar1, 0, delta.height());
    // The settings area stays at the right edge, the developer tools beyond it.
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox8, GroupBox9, Memo5, Memo6, Button10, Button17, Edit1})
        move(w, delta.width(), 0);
    // Wide enough now (or no longer): hex rows show their characters beside them.
    if (viewFitsCharacters() != characters && !worker_)
        RadioButton1Click();
}

void TForm1::buildPanel1()
{
    Panel1 = Place(new QWidget(this), 4, 0, 521, 317);

    Memo1 = MakeMemo(Panel1, "", 8, 8, 249, 161);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setPixelSize(11);
    fixed.setStyleHint(QFont::TypeWriter);
    Memo1->setFont(fixed);
    QPalette listingColours = Memo1->palette();
    listingColours.setColor(QPalette::Base, Qt::white);
    listingColours.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(listingColours);

    GroupBox1 = MakeGroup(Panel1, "Target Device", 264, 8, 253, 165);
    Button4 = MakeButton(GroupBox1, "Read", 12, 24, 69, 29);
    Button2 = MakeButton(GroupBox1, "Verify", 92, 24, 69, 29);
    Button3 = MakeButton(GroupBox1, "ChkSum", 172, 24, 69, 29);
    Button1 = MakeButton(GroupBox1, "Program", 12, 64, 69, 29);
    Button6 = MakeButton(GroupBox1, "Erase", 92, 64, 69, 29);
    Button7 = MakeButton(GroupBox1, "Secure", 172, 64, 69, 29);
    for (QPushButton* b : {Button4, Button2, Button3, Button1, Button6, Button7})
        b->setEnabled(false);
    GroupBox2 = MakeGroup(GroupBox1, "Device Silicon ID", 56, 108, 137, 49);
    GroupBox2->setContextMenuPolicy(Qt::CustomContextMenu);
    Memo3 = MakeReadOnlyBox(GroupBox2, "  Device not found", 12, 20, 113, 21);
    Memo3->setEnabled(false);
    // Never shown: identification is called directly; the two routines run on workers.
    Button16 = MakeButton(GroupBox1, "Initialize", 196, 132, 53, 25);
    Button18 = MakeButton(GroupBox1, "Read", 4, 44, 65, 29);
    Button19 = MakeButton(GroupBox1, "Program", 4, 88, 69, 29);
    for (QPushButton* b : {Button16, Button18, Button19})
        b->hide();
    Button18->setEnabled(false);
    Button19->setEnabled(false);

    GroupBox3 = MakeGroup(Panel1, "Buffer", 12, 176, 137, 137);
    RadioButton1 = MakeRadio(GroupBox3, "Ascii", 20, 24, 61, 21);
    RadioButton2 = MakeRadio(GroupBox3, "Hex", 84, 24, 49, 21);
    RadioButton2->setChecked(true);
    Button8 = MakeButton(GroupBox3, "Load", 8, 56, 54, 24);
    Button11 = MakeButton(GroupBox3, "Save", 76, 56, 54, 24);
    Button9 = MakeButton(GroupBox3, "Reload", 8, 100, 54, 24);
    Button12 = MakeButton(GroupBox3, "Clear", 76, 100, 54, 24);
    Button12->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QPushButton* b : {Button11, Button9, Button12})
        b->setEnabled(false);

    GroupBox5 = MakeGroup(Panel1, "Programmer", 164, 176, 89, 137);
    Memo4 = MakeReadOnlyBox(GroupBox5, "None", 4, 24, 77, 21);
    Memo4->setAlignment(Qt::AlignCenter);
    Memo4->setEnabled(false);
    Label1 = MakeLabel(GroupBox5, "Target Device", 4, 76, 81, 13, Qt::AlignCenter);
    Label2 = MakeLabel(GroupBox5, "state:", 4, 88, 81, 13, Qt::AlignCenter);
    CheckBox2 = Place(new QCheckBox(QStringLiteral("XRes(Stop)"), GroupBox5), 8, 104, 77, 17);
    CheckBox2->setEnabled(false);
    CheckBox2->setFont(WindowFont(10)); // "Power OFF" beside its indicator

    GroupBox4 = MakeGroup(Panel1, "Status", 264, 180, 253, 101);
    Memo2 = MakeMemo(GroupBox4, "Programmer disconnected.", 16, 16, 217, 49);
    ProgressBar1 = Place(new QProgressBar(GroupBox4), 20, 72, 209, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{Memo1, Memo2, ProgressBar1})
        KeepColoursWhenPanelDisabled(w);
}

void TForm1::buildPanel2()
{
    Panel2 = Place(new QWidget(this), 272, 284, 245, 33);
    Panel2->setAutoFillBackground(true); // covers Stop! between runs
    Button13 = MakeButton(Panel2, "About", 23, 5, 60, 24);
    Button14 = MakeButton(Panel2, "Settings >>", 95, 5, 60, 24);
    Button14->setProperty("tag", 0);
    QFont narrow = WindowFont(10); // the widest caption for its button: a narrower cut too
    narrow.setStretch(QFont::SemiCondensed);
    Button14->setFont(narrow);
    Button15 = MakeButton(Panel2, "Exit", 167, 5, 60, 24);
}

void TForm1::buildSettings()
{
    GroupBox8 = MakeGroup(this, "Settings", 528, 8, 157, 197);
    GroupBox8->setFont(WindowFont(10)); // "PowerOn Reset" beside its indicator
    GroupBox6 = MakeGroup(GroupBox8, "Program Mode Entry", 8, 24, 141, 73);
    RadioButton3 = MakeRadio(GroupBox6, "PowerOn Reset", 12, 24, 101, 25);
    RadioButton4 = MakeRadio(GroupBox6, "XRES Reset", 12, 48, 97, 17);
    (setup_.powerOnReset ? RadioButton3 : RadioButton4)->setChecked(true);
    GroupBox7 = MakeGroup(GroupBox8, "Programming at:", 8, 112, 141, 73);
    RadioButton5 = MakeRadio(GroupBox7, "+3.3 V", 12, 24, 61, 25);
    RadioButton6 = MakeRadio(GroupBox7, "+5 V", 12, 48, 61, 17);
    (setup_.supply3V3 ? RadioButton5 : RadioButton6)->setChecked(true);

    GroupBox9 = MakeGroup(this, "Pin Level Monitor", 548, 216, 121, 89);
    GroupBox9->setEnabled(false);
    CheckBox5 = MakePinBox(GroupBox9, 16, 28);
    Label3 = MakeLabel(GroupBox9, "P1[0] (SDATA)", 36, 29, 84, 15);
    CheckBox4 = MakePinBox(GroupBox9, 16, 48);
    Label4 = MakeLabel(GroupBox9, "P1[1] (SCLK)", 36, 49, 84, 15);
    CheckBox3 = MakePinBox(GroupBox9, 16, 68);
    Label5 = MakeLabel(GroupBox9, "XRes (Stop)", 36, 69, 84, 15);
}

void TForm1::buildDeveloperTools()
{
    // Beyond the right edge at either width: never seen, never clicked.
    Memo5 = MakeMemo(this, "  Not found", 708, 12, 189, 29);
    Memo6 = MakeMemo(this, "  Not found", 708, 68, 201, 137);
    Memo6->setReadOnly(false);
    Button10 = MakeButton(this, "Test", 708, 224, 49, 21);
    Button17 = MakeButton(this, "Generator READ_BYTES[]", 764, 224, 145, 21);
    Edit1 = Place(new QLineEdit(QStringLiteral("-test12345"), this), 708, 256, 141, 21);
    // Out of the Tab order: focus must not move onto controls nobody sees.
    for (QWidget* w : std::initializer_list<QWidget*>{Memo5, Memo6, Button10, Button17, Edit1})
        w->setFocusPolicy(Qt::NoFocus);
}

void TForm1::buildMenus()
{
    PopupMenu1 = new QMenu(this);
    QAction* checkAgain = PopupMenu1->addAction(QStringLiteral("Check again"));
    checkAgain->setObjectName(QStringLiteral("Checkagain1"));
    connect(checkAgain, &QAction::triggered, this, [this] { guarded([this] { Checkagain1Click(); }); });
    SafeWire1 = PopupMenu1->addAction(QStringLiteral("Safe wire (clocks one by one)"));
    SafeWire1->setObjectName(QStringLiteral("SafeWire1"));
    SafeWire1->setCheckable(true);
    SafeWire1->setChecked(setup_.safeWire);
    WriteBlankBlocks1 = PopupMenu1->addAction(QStringLiteral("Write blank blocks too"));
    WriteBlankBlocks1->setObjectName(QStringLiteral("WriteBlankBlocks1"));
    WriteBlankBlocks1->setCheckable(true);
    Retries1 = PopupMenu1->addMenu(QStringLiteral("Acquire retries"));
    Retries1->setObjectName(QStringLiteral("Retries1"));
    auto* retries = new QActionGroup(Retries1);
    for (int count : {0, 1, 3, 5}) {
        QAction* item = Retries1->addAction(count == 0 ? QStringLiteral("None") : QString::number(count));
        item->setCheckable(true);
        item->setChecked(count == 0);
        item->setData(count);
        retries->addAction(item);
    }
    Bridges1 = PopupMenu1->addMenu(QStringLiteral("Bridge"));
    Bridges1->setObjectName(QStringLiteral("Bridges1"));
    Bridges1->menuAction()->setVisible(setup_.usb != nullptr && setup_.useBridge != nullptr);
    connect(Bridges1, &QMenu::aboutToShow, this, [this] { guarded([this] { Bridges1Show(); }); });
    PopupMenu1->addSeparator();
    QAction* doctor = PopupMenu1->addAction(QStringLiteral("Wiring doctor..."));
    doctor->setObjectName(QStringLiteral("WiringDoctor1"));
    connect(doctor, &QAction::triggered, this, [this] { guarded([this] { WiringDoctor1Click(); }); });

    RecentFiles1 = new QMenu(this);
    RecentFiles1->setObjectName(QStringLiteral("RecentFiles1"));
    connect(RecentFiles1, &QMenu::aboutToShow, this, [this] { guarded([this] { RecentFiles1Show(); }); });
    Button8->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu2 = new QMenu(this);
    const struct {
        const char* name;
        const char* caption;
        int tag;
    } fills[] = {
        {"Clearby30pattern1", "Fill by pattern \"30\" (\"HALT\")", 1},
        {"Fillby55patternHALT1", "Fill by pattern \"55\" (\"01010101\")", 2},
        {"FFpattern1", "Fill by pattern \"FF\"", 3},
        {"Clearby0123pattern1", "Fill by pattern \"0,1,2,3...\" (8-bit)", 4},
        {"Clearby0246pattern16bit1", "Fill by pattern \"0,2,4,6...\" (16-bit)", 5},
        {"ClearbyRandompattern1", "Fill by \"random\" pattern (16-bit)", 6},
    };
    for (const auto& fill : fills) {
        QAction* item = PopupMenu2->addAction(QString::fromLatin1(fill.caption));
        item->setObjectName(QString::fromLatin1(fill.name));
        item->setData(fill.tag);
        const int tag = fill.tag;
        connect(item, &QAction::triggered, this, [this, tag] { guarded([this, tag] { Button12Click(tag); }); });
    }
}

} // namespace vendrix::ui
