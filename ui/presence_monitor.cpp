// SPDX-License-Identifier: GPL-3.0-or-later
// The presence monitor: every 100 ms the bridge is closed and opened again;
// the buttons follow the bridge and the image, the pin monitor shows the
// lines, and plugging in or unplugging is announced.

#include "link/ch341.h"
#include "ui/form1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vendrix::ui {

void TForm1::Timer1Timer()
{
    bridge_.CH341CloseDevice();
    const bool present = bridge_.CH341OpenDevice() != kCh341NoDevice;
    const std::string notice = openFailureNotice_.afterOpen(present, bridge_.lastOpenError());
    if (!notice.empty())
        status_->setStatus(notice);
    setButtonStates(present);
    Memo4->setText(present ? QStringLiteral("Mini CH341A") : QStringLiteral("None"));
    if (present)
        showPins();
    if (present && !programmerWasPresent_) {
        status_->setStatus(kReady);
        Checkagain1Click();
    } else if (present) {
        // The bridge was opened afresh above; a target the last command
        // could not release is released now.
        programmer_->releaseIfDue();
    } else if (!present && programmerWasPresent_) {
        status_->setStatus("Programmer disconnected!");
        status_->setDeviceName("");
    }
    programmerWasPresent_ = present;
}

void TForm1::setButtonStates(bool present)
{
    const bool hasCode = image_->CodeCount > 0;
    Button1->setEnabled(present && hasCode);
    Button2->setEnabled(present && hasCode);
    Button11->setEnabled(image_->CodeCount + image_->SecurityCount > 0);
    Button3->setEnabled(present);
    Button4->setEnabled(present);
    Button6->setEnabled(present);
    Button7->setEnabled(present && image_->SecurityCount > 0);
    Memo3->setEnabled(present);
    Memo4->setEnabled(present);
    CheckBox2->setEnabled(present);
}

void TForm1::showPins()
{
    ULONG pins = 0;
    bridge_.CH341GetInput(&pins);
    CheckBox5->setChecked((pins & kPinD7) != 0);
    CheckBox4->setChecked((pins & kPinD3) != 0);
    const bool d0High = (pins & kPinD0) != 0;
    // In power-on mode the box shows the supply: on while D0 is low.
    CheckBox3->setChecked(RadioButton3->isChecked() ? !d0High : d0High);
}

void TForm1::CheckBox2Click() { programmer_->resetBox().setChecked(CheckBox2->isChecked()); }

void TForm1::showResetModeCaptions(bool powerOn)
{
    CheckBox2->setText(powerOn ? QStringLiteral("Power OFF") : QStringLiteral("XRes(Stop)"));
    // The pin box keeps its own text for assistive tools; what the user reads
    // is the label beside it.
    CheckBox3->setText(powerOn ? QStringLiteral("+Vcc") : QStringLiteral("XRes(Stop)"));
    Label5->setText(powerOn ? QStringLiteral("+Vcc") : QStringLiteral("XRes (Stop)"));
}

void TForm1::RadioButton3Click()
{
    showResetModeCaptions(true);
    Checkagain1Click();
}

void TForm1::RadioButton4Click()
{
    showResetModeCaptions(false);
    Checkagain1Click();
}

} // namespace vendrix::ui
