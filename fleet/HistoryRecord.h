#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// What a history reads from git's objects, which other stations wrote and a fetch brought: each
// parsed within bounds and refused whole when it is not what a station of ours writes.

// One entry of a tree object.
struct HistoryTreeEntry
{
    QByteArray mode; // "100644", "40000", "120000", ...
    QString name;
    QByteArray object; // 40 hex digits
};

// A tree object as git stores it: "MODE NAME\0" and 20 bytes of id, one after another; nullopt
// when it is not one.
std::optional<QList<HistoryTreeEntry>> parseHistoryTree(const QByteArray &bytes);

// One difference a record names, as a program reads it: `verb` "added", "removed", "changed"
// or "moved"; `kind` a kind's word ("product", "language", ...); `name` a product's name.
struct HistoryDifference
{
    QString verb;
    QString kind;
    QString name;

    bool operator==(const HistoryDifference &) const = default;
};

// As JSON: each {verb, kind}, and name for a product.
QJsonArray historyDifferencesJson(const QList<HistoryDifference> &differences);

// A commit of a station's ref read as a record: its tester folder and serial number (from the
// Kvl-Folder trailer, exactly), model, what changed (the subject after "SERIAL: ") and the
// backup's time (the author's date). `problem` says why it is no record.
struct HistoryRecord
{
    QString folder;
    QString serialNumber;
    QString model;
    QString what;
    // From its Kvl-Change trailers, one a difference; a line that is none is passed over.
    QList<HistoryDifference> differences;
    QDateTime time; // UTC
    QString problem;

    static HistoryRecord parse(const QByteArray &commit);
    // The message of a record of this tester, as parse() reads it back.
    static QByteArray message(const QString &summary, const QString &folder,
                              const QString &serialNumber, const QString &model,
                              const QString &station,
                              const QList<HistoryDifference> &differences = {});
};

// A sighting's file on a station's sightings ref: named by the tester's folder, holding the
// model and time as JSON, and the days (UTC) of the last month that the station saw it, at most
// MaxDays of them. nullopt when it is not one.
struct HistorySightingText
{
    static constexpr int MaxDays = 32;

    QString serialNumber;
    QString model;
    QDateTime time;    // UTC
    QList<QDate> days; // oldest first; none from an older kvlctl

    static std::optional<HistorySightingText> parse(const QString &name, const QByteArray &bytes);
};

// One line of printable text: control characters become "?", and the ends are trimmed.
QString historyPrintable(QString text);
