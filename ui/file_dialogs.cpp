#include "ui/file_dialogs.h"

#include <QFileDialog>

namespace vendrix::ui {
namespace {

std::optional<FileChoice> RunDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QStringList& filters,
                                    const FileChoice& start)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    const int index = (start.filterIndex >= 1 && start.filterIndex <= filters.size()) ? start.filterIndex : 1;
    dialog.selectNameFilter(filters.at(index - 1));
    if (!start.fileName.isEmpty())
        dialog.selectFile(start.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FileChoice{dialog.selectedFiles().first(), static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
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
    // QFileDialog asks before replacing an existing file unless told not to.
    return RunDialog(parent, QFileDialog::AcceptSave, SaveDialogFilters(), proposal);
}

} // namespace vendrix::ui
