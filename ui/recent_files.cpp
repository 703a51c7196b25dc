// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recent_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace vendrix::ui {

RecentFiles::RecentFiles(QString storePath) : storePath_(std::move(storePath))
{
    QFile store(storePath_);
    if (storePath_.isEmpty() || !store.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&store);
    while (!in.atEnd() && files_.size() < kMaxFiles) {
        const QString line = in.readLine();
        if (!line.isEmpty() && !files_.contains(line))
            files_ << line;
    }
}

void RecentFiles::add(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    files_.removeAll(absolute);
    files_.prepend(absolute);
    while (files_.size() > kMaxFiles)
        files_.removeLast();
    if (storePath_.isEmpty())
        return;
    QDir().mkpath(QFileInfo(storePath_).absolutePath());
    QSaveFile store(storePath_);
    if (!store.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&store);
    for (const QString& file : files_)
        out << file << '\n';
    out.flush();
    store.commit();
}

QString RecentFiles::DefaultStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vendrix/recent-files");
}

} // namespace vendrix::ui
