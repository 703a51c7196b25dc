// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files last loaded or saved, newest first, kept in a text file of one
// path a line so that they outlast the window.

#include <QString>
#include <QStringList>

namespace vendrix::ui {

class RecentFiles {
public:
    static constexpr int kMaxFiles = 8;

    // `storePath` empty: the list lives as long as the window only.
    explicit RecentFiles(QString storePath);

    const QStringList& files() const { return files_; }
    // Puts `path` first (once) and writes the list; a store that cannot be
    // written keeps the list in memory only.
    void add(const QString& path);

    // $XDG_CONFIG_HOME/vendrix/recent-files (~/.config when unset).
    static QString DefaultStorePath();

private:
    QString storePath_;
    QStringList files_;
};

} // namespace vendrix::ui
