#pragma once

#include "files/FileKinds.h"
#include "files/FileText.h"

#include <QByteArray>
#include <QString>

#include <optional>

class TesterLink;

// Why a file may not go to the tester. Each front end words the reason itself.
enum class SendRefusal {
    None,
    UnknownKind,      // line 0 names no kind of file
    NeedsEngineering, // normalization and key files go only in Engineering Mode
    NeverSent,        // calibration and diagnostic files are the tester's own records
    NoFreeSlot,       // a product file and every slot is taken
    TooLarge,         // more bytes than one report carries there or one reply brings back
    EmptyName,        // a product whose name line the tester would store empty (listed as free)
};

struct SendCheck
{
    SendRefusal refusal = SendRefusal::None;
    qsizetype size = 0; // the file's bytes
    int capacity = -1;  // the most bytes the held tester takes in one file; -1 unknown
    bool ok() const { return refusal == SendRefusal::None; }
};

// Whether a file of `kind` may be sent at all; needs no tester.
SendRefusal checkKind(std::optional<FileKind> kind, bool engineeringMode);

// checkKind, then whether the held tester has room for the file's bytes: a free slot for
// a product file (as its last listing counted them) and one report for the text,
// and one reply to bring it back whole.
SendCheck checkSend(const FileText &file, bool engineeringMode, TesterLink &link);

// The words for the two refusals that kvlctl and the sync pipeline share, as a
// clause ("the file is too large ..."); the window keeps its own texts.
QString tooLargeWords(qsizetype size, int capacity);
QString emptyNameWords();

// A file's name line as the tester would send it: with only the characters a reply carries.
QByteArray storedNameLine(const FileText &file);
