#pragma once

#include <QString>
#include <QStringList>

// Creates the folder `path` and any missing folder above it, as mkdir -p does.
// Empty when the folder is there at the end; otherwise the system's reason,
// such as "Permission denied", for the first folder that could not be made.
// `made`, when given, gets each folder this call made, from the top down.
QString createFolders(const QString &path, QStringList *made = nullptr);
