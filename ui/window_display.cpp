// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_display.h"

#include "ui/memo_text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>

namespace vendrix::ui {

void WindowDisplay::setStatus(const std::string& text)
{
    w_.status->setPlainText(MemoText(text));
    w_.status->repaint(); // shown at once, also while a command holds the window thread
}

void WindowDisplay::addStatusLine(const std::string& line)
{
    // A memo's Add: the first line of an empty memo, else a new line below.
    QTextCursor cursor(w_.status->document());
    cursor.movePosition(QTextCursor::End);
    if (!w_.status->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(MemoText(line));
    // The box shows three lines: keep its start in view, so a long message
    // is read from its beginning and the scroll bar tells there is more.
    w_.status->moveCursor(QTextCursor::Start);
    w_.status->ensureCursorVisible();
}

void WindowDisplay::insertStatusLine(const std::string& line)
{
    QTextCursor cursor(w_.status->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(MemoText(line));
    cursor.insertBlock();
}

void WindowDisplay::setDeviceName(const std::string& text)
{
    w_.deviceName->setText(MemoText(text));
    w_.deviceName->setCursorPosition(0);
    w_.deviceName->repaint();
}

void WindowDisplay::setProgress(int percent)
{
    w_.progress->setValue(percent);
    // A run starts and ends at 0: the bar is then bare.
    if (percent <= 0) {
        timeLeft_.restart();
        w_.progress->setTextVisible(false);
        return;
    }
    const std::optional<int> left = timeLeft_.secondsLeft(percent);
    QString format = QStringLiteral("%p%");
    if (left)
        format += QStringLiteral("  \u00B7  ") + QString::fromStdString(TimeLeftText(*left));
    w_.progress->setFormat(format);
    w_.progress->setTextVisible(true);
}

void WindowDisplay::setResetBoxChecked(bool checked)
{
    // Only the display: the core has already driven D0 for the change.
    w_.resetBox->setChecked(checked);
}

void WindowDisplay::clearListing() { w_.listing->clear(); }

void WindowDisplay::addListing(const std::string& lines) { w_.listing->appendPlainText(MemoText(lines)); }

} // namespace vendrix::ui
