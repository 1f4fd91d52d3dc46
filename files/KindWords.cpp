#include "files/KindWords.h"

QString kindWord(FileKind kind)
{
    switch (kind) {
    case FileKind::Product:
        return QStringLiteral("product");
    case FileKind::Calibration:
        return QStringLiteral("calibration");
    case FileKind::Diagnostic:
        return QStringLiteral("diagnostic");
    case FileKind::Language:
        return QStringLiteral("language");
    case FileKind::Normalization:
        return QStringLiteral("normalization");
    case FileKind::Key:
        return QStringLiteral("key");
    }
    return QString();
}

std::optional<FileKind> kindFromWord(const QString &word)
{
    for (const FileKindInfo &info : FileKinds) {
        if (kindWord(info.kind) == word)
            return info.kind;
    }
    return std::nullopt;
}
