#pragma once

#include "files/FileKinds.h"

#include <QString>

#include <optional>

// The lower-case word for each kind of file ("product", "calibration", ...), as
// kvlctl takes it on its command line and writes it into a backup's manifest.
QString kindWord(FileKind kind);
std::optional<FileKind> kindFromWord(const QString &word);
