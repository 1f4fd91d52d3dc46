/*
 * Turns a gathered report into what a reader sees at one moment: each row gets a group and a stale
 * mark, the rows are sorted by how pressing they are, and sightings become a count per day. The
 * constructor does all of this once, from the report and `now`, and the accessors hand out its
 * results. The lines point at the report's own rows, so that list must not change while an
 * overview is in use. The static helpers word a group or an age and compare serial numbers without
 * needing an overview.
 */
#include "fleet/FleetOverview.h"

#include <QSet>

#include <algorithm>

namespace {

QString shownName(const FleetReport::Row &row)
{
    return row.serialNumber.isEmpty() ? row.folder : row.serialNumber;
}

// ASCII digits only: serialBefore compares runs by length and character, which orders numbers only
// within one set of digits.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Rounds down to one unit: 5400 seconds give "1 hour", 47 hours stay hours, 59 days stay days, 60
// days become "2 months" and 730 days "2 years".
QString span(qint64 seconds)
{
    const auto unit = [](qint64 count, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    const qint64 days = seconds / 86400;
    if (seconds < 3600)
        return unit(seconds / 60, "minute", "minutes");
    if (seconds < 2 * 86400)
        return unit(seconds / 3600, "hour", "hours");
    if (days < 60)
        return unit(days, "day", "days");
    if (days < 2 * 365)
        return unit(days / 30, "month", "months");
    return unit(days / 365, "year", "years");
}

} // namespace

FleetOverview::FleetOverview(const FleetReport &report, const QDateTime &now)
    : m_report(&report), m_now(now.toUTC())
{
    // Widened before multiplying: as a 32-bit int the product would overflow from 24856 days on.
    const qint64 staleSeconds = qint64(report.staleDays) * 86400;
    for (const FleetReport::Row &row : report.rows) {
        Line line;
        line.row = &row;
        // A row seen exactly staleDays ago is not yet stale, and one without a valid time is. Zero
        // or less turns the mark off.
        line.stale = report.staleDays > 0 &&
                     (!row.lastSeen.isValid() || row.lastSeen.secsTo(m_now) > staleSeconds);
        // Drifted and unreadable rows keep their group even when stale, and only line.stale tells
        // it; the other two statuses give way to Stale.
        switch (row.status) {
        case FleetReport::Status::Drifted:
            line.group = Group::Drifted;
            break;
        case FleetReport::Status::Unreadable:
            line.group = Group::Unreadable;
            break;
        case FleetReport::Status::InLine:
            line.group = line.stale ? Group::Stale : Group::InLine;
            break;
        case FleetReport::Status::Unchecked:
            line.group = line.stale ? Group::Stale : Group::Unchecked;
            break;
        }
        ++m_counts[int(line.group)];
        m_lines << line;
    }
    // Groups sort by their enum values, so reordering the enum reorders the rows. Asking
    // serialBefore both ways finds equal names, which the folder then puts in order.
    std::stable_sort(m_lines.begin(), m_lines.end(), [](const Line &a, const Line &b) {
        if (a.group != b.group)
            return a.group < b.group;
        const QString left = shownName(*a.row);
        const QString right = shownName(*b.row);
        if (serialBefore(left, right) || serialBefore(right, left))
            return serialBefore(left, right);
        return a.row->folder < b.row->folder;
    });

    // A tester counts once a day, however often it was seen that day.
    const QDate first = firstDay();
    const QDate last = m_now.date();
    QList<QSet<QString>> testers(chartDays);
    for (const FleetReport::Seen &seen : report.seen) {
        const QDate day = seen.time.toUTC().date();
        // The check also keeps the index within the list: the first day gives 0, today chartDays -
        // 1.
        if (day >= first && day <= last)
            testers[int(first.daysTo(day))].insert(seen.folder);
    }
    for (const QSet<QString> &day : std::as_const(testers))
        m_seenPerDay << int(day.size());
}

QString FleetOverview::groupWord(Group group)
{
    // A row's status in the report's own words; stale is the one group that is no status.
    using Status = FleetReport::Status;
    switch (group) {
    case Group::Drifted:
        return FleetReport::statusWord(Status::Drifted);
    case Group::Unreadable:
        return FleetReport::statusWord(Status::Unreadable);
    case Group::Stale:
        return QStringLiteral("stale");
    case Group::InLine:
        return FleetReport::statusWord(Status::InLine);
    case Group::Unchecked:
        break;
    }
    return FleetReport::statusWord(Status::Unchecked);
}

QString FleetOverview::age(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid() || !now.isValid())
        return QString();
    // Positive when `time` is past. Less than a minute either way is "just now", so small clock
    // differences never read as the future.
    const qint64 seconds = time.secsTo(now);
    if (seconds > -60 && seconds < 60)
        return QStringLiteral("just now");
    return seconds > 0 ? span(seconds) + QStringLiteral(" ago")
                       : QStringLiteral("in ") + span(-seconds);
}

// Walks both strings together, taking a run of digits as one number. "KV-2" and "KV-10" match up
// to the dash, then "2" is shorter than "10" and comes first. Nothing is converted to an integer,
// so long runs cannot overflow.
bool FleetOverview::serialBefore(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            // Two runs of digits: the longer number without its leading zeros is the larger.
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && isDigit(a.at(endA)))
                ++endA;
            while (endB < b.size() && isDigit(b.at(endB)))
                ++endB;
            qsizetype startA = i;
            qsizetype startB = j;
            // Stops before the last digit, so "000" is compared as "0" and not as an empty run.
            while (startA + 1 < endA && a.at(startA) == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b.at(startB) == QLatin1Char('0'))
                ++startB;
            const QStringView numberA = QStringView(a).mid(startA, endA - startA);
            const QStringView numberB = QStringView(b).mid(startB, endB - startB);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // One string is used up here, and the one with nothing left comes first: "KV" before "KV-1".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b; // "KV-01" and "KV-1": one order all the same
}
