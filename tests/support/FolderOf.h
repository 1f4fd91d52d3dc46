#pragma once

#include "fleet/FileSet.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

// A folder of PC files written into `dir`, read as kvlctl reads a reference folder.
inline FileSet folderOf(QTemporaryDir &dir, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(dir.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            qFatal("cannot write the folder");
    }
    const Outcome<FileSet> set = readFolder(dir.path());
    if (!set)
        qFatal("%s", qPrintable(set.failure().describe()));
    return *set;
}
