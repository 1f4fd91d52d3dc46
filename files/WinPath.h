#pragma once

// A path as the wide-character file calls of Windows take it. winPathForm() is a pure function
// of the text, built and tested on every platform; winPath() is for the _win.cpp files.

#include <QDir>
#include <QString>

#include <string>

// `absolute`: absolute and clean, with either slash. Backslashes, and past MAX_PATH the long
// form "\\?\C:\..." ("\\?\UNC\server\share\..." for a share), which the system takes for
// any length but then no longer tidies. 248, not 260: a folder's path must leave room for an 8.3
// name in it.
inline QString winPathForm(const QString &absolute)
{
    QString native = absolute;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (native.size() >= 248 && !native.startsWith(QLatin1String("\\\\?\\"))) {
        native = native.startsWith(QLatin1String("\\\\"))
                     ? QLatin1String("\\\\?\\UNC\\") + native.mid(2)
                     : QLatin1String("\\\\?\\") + native;
    }
    return native;
}

// Made absolute and clean first (cleanPath() keeps a share's leading "//" on Windows).
inline std::wstring winPath(const QString &path)
{
    return winPathForm(QDir::cleanPath(QDir(path).absolutePath())).toStdWString();
}
