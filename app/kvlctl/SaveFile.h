#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole or not at all: written beside the old file and
// swapped in, as the window's Save does. Returns why it failed, or "".
QString saveFile(const QString &path, const QByteArray &bytes);
