#pragma once

#include "files/FileKinds.h"
#include "tester/TesterLink.h"

#include <QByteArray>
#include <QStringList>

// A file read from the held tester, as the window's viewer holds it and its
// Save writes it.
struct StoredFile
{
    TesterLink::Error error = TesterLink::Error::None;
    FileKind kind = FileKind::Product;
    QStringList lines;
    QByteArray bytes; // every line with CR LF, 8-bit

    // `slotIndex` counts from 0 and matters for product files only.
    static StoredFile read(TesterLink &link, FileKind kind, int slotIndex = 0);

    // Line 0 is the kind's letter: the tester sent a file, not an empty reply.
    bool isOfKind() const { return isKindLine(lines.value(0), kind); }
};
