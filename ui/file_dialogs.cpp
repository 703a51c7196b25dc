// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_dialogs.h"

#include "image/image_files.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vendrix::ui {
namespace {

// QFileDialog shows and returns a filter with its runs of blanks collapsed
// ("Hex ROM image  (*.rom)" comes back as "Hex ROM image (*.rom)"), so
// filters are compared in that form.
int FilterIndexOf(const QStringList& filters, const QString& shown)
{
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i].simplified() == shown.simplified())
            return i + 1;
    return 0;
}

std::optional<FileChoice> RunDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QStringList& filters,
                                    const FileChoice& start)
{
    QFileDialog dialog(parent);
    // Qt's own dialog on every desktop, so that filters and questions are the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The save asks itself, about the name with its extension (below).
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    const int index = (start.filterIndex >= 1 && start.filterIndex <= filters.size()) ? start.filterIndex : 1;
    dialog.selectNameFilter(filters.at(index - 1).simplified());
    if (!start.fileName.isEmpty())
        dialog.selectFile(start.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FileChoice{dialog.selectedFiles().first(), FilterIndexOf(filters, dialog.selectedNameFilter())};
}

// The name the save will write: a name typed without extension gets the filter's.
QString NameWritten(const FileChoice& choice)
{
    const std::string name = choice.fileName.toLocal8Bit().toStdString();
    return QString::fromLocal8Bit(SaveFileName(name, choice.filterIndex).c_str());
}

bool MayReplace(QWidget* parent, const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString question =
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
    return QMessageBox::warning(parent, QStringLiteral("Save"), question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

QStringList OpenDialogFilters()
{
    return {QStringLiteral("Hex ROM image  (*.rom)"), QStringLiteral("IntelHex format (*.hex)"),
            QStringLiteral("Binary data (*.bin)"), QStringLiteral("FlashSecurity file (*.txt)"),
            QStringLiteral("All files (*.* )")};
}

QStringList SaveDialogFilters()
{
    return {QStringLiteral("Hex ROM image  (*.rom)"), QStringLiteral("IntelHex format (*.hex)"),
            QStringLiteral("Binary data (*.bin)"), QStringLiteral("FlashSecurity file  (*.txt)")};
}

std::optional<FileChoice> QtFileDialogs::chooseFileToOpen(QWidget* parent, const FileChoice& current)
{
    return RunDialog(parent, QFileDialog::AcceptOpen, OpenDialogFilters(), current);
}

std::optional<FileChoice> QtFileDialogs::chooseFileToSave(QWidget* parent, const FileChoice& proposal)
{
    // An existing file is replaced only after a yes; a no returns to the
    // dialog with the name as typed.
    FileChoice shown = proposal;
    for (;;) {
        const std::optional<FileChoice> choice = RunDialog(parent, QFileDialog::AcceptSave, SaveDialogFilters(), shown);
        if (!choice || MayReplace(parent, NameWritten(*choice)))
            return choice;
        shown = *choice;
    }
}

} // namespace vendrix::ui
