// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Load and Save dialogs behind a seam, so tests can answer them.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace vendrix::ui {

// A file name with the dialog's filter index (1-based, as the filter lists).
struct FileChoice {
    QString fileName;
    int filterIndex = 1;
};

// The filters of the two dialogs, one entry per format.
QStringList OpenDialogFilters();
QStringList SaveDialogFilters();

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Each returns nothing when the user cancels. `current` is what the
    // dialog shows when it opens.
    virtual std::optional<FileChoice> chooseFileToOpen(QWidget* parent, const FileChoice& current) = 0;
    virtual std::optional<FileChoice> chooseFileToSave(QWidget* parent, const FileChoice& proposal) = 0;
};

// The real dialogs: an editable file name, the filters above, and the save
// dialog asks before replacing a file.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<FileChoice> chooseFileToOpen(QWidget* parent, const FileChoice& current) override;
    std::optional<FileChoice> chooseFileToSave(QWidget* parent, const FileChoice& proposal) override;
};

} // namespace vendrix::ui
