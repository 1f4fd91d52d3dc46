#pragma once

// Only for the _win.cpp files: a path as the wide-character file calls of Windows take it.

#include <QDir>
#include <QString>

#include <string>

// Absolute, with backslashes, and past MAX_PATH through the \\?\ form (\\?\UNC\ for a share),
// which the system takes for any length but then no longer tidies: cleanPath() does that.
inline std::wstring winPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
    if (native.size() >= 248 && !native.startsWith(QLatin1String("\\\\?\\"))) {
        native = native.startsWith(QLatin1String("\\\\"))
                     ? QLatin1String("\\\\?\\UNC\\") + native.mid(2)
                     : QLatin1String("\\\\?\\") + native;
    }
    return native.toStdWString();
}
