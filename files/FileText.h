#pragma once

#include "files/FileKinds.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One file as the program holds it, whether read from the tester, opened from
// the PC or found in a folder: parsed once into its kind (told by line 0), its
// lines as the viewer holds them, and its bytes, which are what a save writes
// and a send sends (every line followed by CR LF, 8-bit).
struct FileText
{
    std::optional<FileKind> kind; // none when line 0 names no kind
    QStringList lines;
    QByteArray bytes;

    // A PC file's bytes: every CR LF, lone CR or lone LF ends a line, and a
    // closing line break adds no empty line.
    static FileText fromBytes(const QByteArray &fileBytes);
    // Lines as a reply or the viewer holds them.
    static FileText fromLines(const QStringList &lines);

    bool isOfKind(FileKind wanted) const { return kind == wanted; }
    // The line that names the file (a product's, a language's); "" when its
    // kind has none or the file lacks it.
    QString nameLine() const;
};
