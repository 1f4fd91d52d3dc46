#pragma once

#include <QString>

// Creates the folder `path` and any missing folder above it, as mkdir -p does.
// Empty when the folder is there at the end; otherwise the system's reason,
// such as "Permission denied", for the first folder that could not be made.
QString createFolders(const QString &path);
