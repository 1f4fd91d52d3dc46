#pragma once

#include "files/FileKinds.h"
#include "files/FileText.h"
#include "fleet/Manifest.h"
#include "tester/Failure.h"
#include "tester/TesterState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// "[3/9] text": how a long operation tells its caller how far it is.
using Progress = std::function<void(int step, int steps, const QString &what)>;
// Asked between two exchanges: true when the user wants the operation to stop.
using CancelCheck = std::function<bool()>;

// One file of a set: a file the tester keeps, or a PC file of a folder.
struct SetFile
{
    FileKind kind = FileKind::Product; // the kind it is held as: its content's own
    int slot = 0;                      // on the tester: a product's slot, from 1
    QString file;                      // in a folder: the file's name
    FileText content;                  // its lines, and what a send or a save writes
    QByteArray nameLine;               // products: the name line as the tester sends it
    QByteArray text; // the content as a read from the tester gives it: what "equal" compares

    bool isProduct() const { return fileKindInfo(kind).inSlots; }
    const QStringList &lines() const { return content.lines; }
    const QByteArray &bytes() const { return content.bytes; }
};

// A file of a folder that is no usable tester file, and why.
struct SkippedFile
{
    QString file;
    QString why;
};

struct FileSet
{
    QList<SetFile> files;
    QList<SkippedFile> skipped;     // folder files left out: a diff lists them, a write refuses
    std::optional<Manifest> backup; // the manifest, when the folder is a backup

    // The one file of a kind other than product; nullptr when there is none.
    const SetFile *single(FileKind kind) const;
    QList<const SetFile *> products() const;
};

// Everything the held tester keeps: its identity and slots, its product files
// and its files of `kinds`.
struct TesterFiles
{
    TesterLink::Error error = TesterLink::Error::None;
    TesterState state;
    FileSet set;
    int emptyProductSlot = 0; // a used slot that did not read as a product file, from 1
    bool cancelled = false;   // `cancelled` said stop before every file was read

    static TesterFiles read(TesterLink &link, const QList<FileKind> &kinds,
                            const Progress &progress = {}, const CancelCheck &cancelled = {});
};

// A backup folder (it has manifest.json: the manifest and every hash are
// checked, and a problem refuses the whole folder, as does a file the manifest
// does not list) or a folder of PC files (every file named *.txt, in any letter
// case, that passes File > Open's checks; every other file and folder is named
// in `skipped`, never passed over). Hidden names and those that .kvlignore lists
// are left out of both. A Folder failure on a refusal, and when the folder or
// its .kvlignore cannot be read: an unreadable folder is never empty.
Outcome<FileSet> readFolder(const QString &folder);

// A backup's files as readFolder gives them, from its manifest and the bytes of its files in the
// manifest's order, already checked against their hashes; a Folder failure for a file that is no
// good file of its kind.
Outcome<FileSet> backupFileSet(const Manifest &manifest, const QList<QByteArray> &contents);

// Why the folder's files cannot go to a tester as one set, as a Folder failure,
// or none: a file left out, two files of one product name (a backup may hold
// equal copies), two files of a kind a tester holds once, a product whose name
// line the tester would store empty (it would list the slot as free).
Failure folderProblem(const QString &folder, const FileSet &set);
