#pragma once

#include "files/FileKinds.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// A PC file on its way to the tester, as the viewer would hold it: its lines,
// its kind, and the bytes one write report carries (every line with CR LF).
struct OutgoingFile
{
    QStringList lines;
    std::optional<FileKind> kind;
    QByteArray bytes;

    // From a PC file's bytes that passed PcFile::check.
    static OutgoingFile fromBytes(const QByteArray &fileBytes);
};
