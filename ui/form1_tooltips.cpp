// SPDX-License-Identifier: GPL-3.0-or-later
// A short tooltip on every control; the two that hide a right-click menu name it.

#include "ui/form1.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace vendrix::ui {

void TForm1::addToolTips()
{
    const QString checkAgain = QStringLiteral("The part found on the target.\nRight-click: \"Check again\".");
    const struct {
        QWidget* control;
        QString tip;
    } tips[] = {
        {Memo1, QStringLiteral("The buffer, listed as hex bytes or ASCII characters")},
        {Button4, QStringLiteral("Read the target's flash into the buffer")},
        {Button2, QStringLiteral("Compare the target's flash with the buffer")},
        {Button3, QStringLiteral("Show the target's flash checksum")},
        {Button1, QStringLiteral("Erase the target, then write the buffer into it")},
        {Button6, QStringLiteral("Erase the target's flash")},
        {Button7, QStringLiteral("Write the buffer's protection modes into the target")},
        {GroupBox2, checkAgain},
        {Memo3, checkAgain},
        {RadioButton1, QStringLiteral("List the buffer as ASCII characters")},
        {RadioButton2, QStringLiteral("List the buffer as hex bytes")},
        {Button8, QStringLiteral("Load a file into the buffer (Ctrl+O)")},
        {Button11, QStringLiteral("Save the buffer to a file (Ctrl+S)")},
        {Button9, QStringLiteral("Load the same file again")},
        {Button12, QStringLiteral("Empty the buffer.\nRight-click: the fill patterns.")},
        {Memo4, QStringLiteral("The programmer attached")},
        {CheckBox2, QStringLiteral("Hold the target in reset (power-on mode: its supply off)")},
        {Memo2, QStringLiteral("What the last command reported")},
        {ProgressBar1, QStringLiteral("How far a read, verify or program run has got")},
        {Button13, QStringLiteral("About Vendrix")},
        {Button14, QStringLiteral("Show or hide the settings")},
        {Button15, QStringLiteral("Quit (Ctrl+Q)")},
        {Button18Stop, QStringLiteral("Stop the run after the current block (Esc)")},
        {RadioButton3, QStringLiteral("Enter programming mode by switching the target's supply on")},
        {RadioButton4, QStringLiteral("Enter programming mode by a reset pulse on XRES")},
        {RadioButton5, QStringLiteral("Program at a 3.3 V supply")},
        {RadioButton6, QStringLiteral("Program at a 5 V supply")},
        {GroupBox9, QStringLiteral("The bridge's pins as last read")},
        {CheckBox5, QStringLiteral("SDATA level")},
        {CheckBox4, QStringLiteral("SCLK level")},
        {CheckBox3, QStringLiteral("XRES level; in power-on mode: the target's supply is on")},
        {Memo5, QStringLiteral("Unused")},
        {Memo6, QStringLiteral("The generated table")},
        {Button10, QStringLiteral("Bridge speed test")},
        {Button17, QStringLiteral("Print the packed write table")},
        {Edit1, QStringLiteral("The speed test's time")},
    };
    for (const auto& t : tips)
        t.control->setToolTip(t.tip);
}

} // namespace vendrix::ui
