#pragma once

#include "files/FileText.h"
#include "tester/TesterLink.h"

// A file read from the held tester, as the window's viewer holds it and its
// Save writes it.
struct StoredFile : FileText
{
    TesterLink::Error error = TesterLink::Error::None;
    FileKind asked = FileKind::Product; // the kind that was read

    // `slot` matters for a file in slots only.
    static StoredFile read(TesterLink &link, FileKind kind, SlotNumber slot = {});

    // Line 0 is the asked kind's letter: the tester sent a file, not an empty reply.
    bool isOfKind() const { return FileText::isOfKind(asked); }
};
