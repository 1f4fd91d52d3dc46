/*
 * Turns what a user typed for a point in a history into one commit of one tester, and passes the
 * checkout of that commit on to the history. The text is tried as a date first and as the start of
 * a commit only when it is no date. Both ways search the same list, the records of the serial
 * number that the folder's name gives.
 */
#include "fleet/HistoryCheckout.h"

#include "files/SerialFolderName.h"

#include <QDateTime>
#include <QRegularExpression>

QDateTime historyMoment(const QString &text)
{
    // Qt reads the date at the start of a date and time as a date, so a date alone is told by
    // its length.
    if (text.size() == 10) {
        // The end of the day lets the whole day count: for 2026-12-01, a backup taken at 18:00
        // local time that day is still found.
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? day.endOfDay() : QDateTime();
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

Outcome<QString> historyCommitAt(const History &history, const QString &at, const QString &folder)
{
    const QDateTime moment = historyMoment(at);
    const QString serial = serialFromFolderName(folder);
    // A folder name without a serial number leaves the list empty, so either search below ends in
    // a failure.
    const QList<History::Change> records =
        serial.isEmpty() ? QList<History::Change>() : history.changes(serial);
    if (!moment.isValid()) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,40}$"));
        if (!hex.match(at).hasMatch())
            return Failure::of(Failure::What::History,
                               QStringLiteral("%1 is neither a record's commit, as kvlctl history "
                                              "lists them, nor a date such as 2026-12-01 or "
                                              "2026-12-01T14:30.")
                                   .arg(at));
        // All matches are gathered, not just the first, so that an ambiguous start is refused
        // instead of silently picking a record.
        QStringList matches;
        for (const History::Change &change : records) {
            if (change.commit.startsWith(at, Qt::CaseInsensitive))
                matches << change.commit;
        }
        if (matches.size() > 1)
            return Failure::of(Failure::What::History,
                               QStringLiteral("%1 is the start of more than one record of %2; "
                                              "give more of the commit.")
                                   .arg(at, serial));
        if (matches.isEmpty())
            return Failure::of(Failure::What::History,
                               QStringLiteral("%1 is no record of the KVL %2 in %3; kvlctl "
                                              "history %3 %2 lists them.")
                                   .arg(at, serial, history.root()));
        return matches.constFirst();
    }
    const QDateTime utc = moment.toUTC();
    // With records from 15:00 and 09:00 and a moment of 14:30, the first is passed over and the
    // second returned.
    for (const History::Change &change : records) {
        if (change.time <= utc)
            return change.commit; // newest first
    }
    return Failure::of(Failure::What::History,
                       QStringLiteral("The history %1 has no backup of the KVL %2 from %3 or "
                                      "before.")
                           .arg(history.root(), serial, moment.toString(Qt::ISODate)));
}

Failure checkOutHistoryFolder(const History &history, const QString &commit, const QString &folder,
                              const QString &target)
{
    return history.checkOut(commit, folder, target);
}
