#pragma once

#include "files/FileKinds.h"
#include "tester/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// manifest.json of a backup folder: which tester the files came from, when,
// and for every file its kind, its slot and product name line (product files)
// and its SHA-256. Read strictly: a manifest that is not exactly what a backup
// writes is refused before the tester is touched.
struct Manifest
{
    static constexpr int Version = 1;
    static QString fileName() { return QStringLiteral("manifest.json"); }
    // A manifest larger than this is no manifest of ours.
    static constexpr qint64 MaxSize = 1024 * 1024;

    struct Entry
    {
        QString file; // a plain name inside the backup folder
        FileKind kind = FileKind::Product;
        int slot = 0;        // product files: the slot it came from, from 1
        QByteArray nameLine; // product files: the name line as the tester sent it
        QByteArray sha256;   // lower-case hex
    };

    QString serialNumber;
    QString model;
    QDateTime date; // UTC; invalid (and left out) in a history repository, where git keeps it
    int slotCount = 0;
    QList<Entry> files;

    static QByteArray sha256Of(const QByteArray &bytes);

    QJsonObject toJson() const;
    // A Folder failure whose detail names the key or entry when the text is not
    // a manifest this program wrote.
    static Outcome<Manifest> fromJson(const QByteArray &json);

    // A backup's manifest and the bytes of its files, in the manifest's order.
    struct Checked;
    // Loads `folder`/manifest.json and checks every file it names against its
    // hash. Only regular files are read, and no symbolic link is followed.
    static Outcome<Checked> loadChecked(const QString &folder);
};

struct Manifest::Checked
{
    Manifest manifest;
    QList<QByteArray> contents;
};
