#pragma once

#include "fleet/FleetReport.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The fleet report as it reads at one time, `now`: the rows in order of what needs doing, which
// are stale, the counts of the summary, and how many testers were seen on each of the last
// days. It points into the report, which must outlive it.
class FleetOverview
{
public:
    static constexpr int chartDays = 30;

    // Each tester counts in the first group that fits it, and the rows come in this order.
    enum class Group { Drifted, Unreadable, Stale, InLine, Unchecked };
    static constexpr int groupCount = 5;

    struct Line
    {
        const FleetReport::Row *row = nullptr;
        Group group = Group::Unchecked;
        bool stale = false;
    };

    FleetOverview(const FleetReport &report, const QDateTime &now);

    const FleetReport &report() const { return *m_report; }
    const QDateTime &now() const { return m_now; }
    // Every row: by group, then by serial number, digits compared as numbers ("KV-2" before
    // "KV-10").
    const QList<Line> &lines() const { return m_lines; }
    int count(Group group) const { return m_counts[int(group)]; }
    // The testers seen on each of the last chartDays days (UTC), oldest first; the last is now's.
    const QList<int> &seenPerDay() const { return m_seenPerDay; }
    QDate firstDay() const { return m_now.date().addDays(1 - chartDays); }

    static QString groupWord(Group group);
    // How long before `now` `time` was: "just now", "5 minutes ago", "3 days ago"; a time after
    // `now` (another station's clock ahead) "in 2 hours".
    static QString age(const QDateTime &time, const QDateTime &now);
    // Serial numbers in the order people count them.
    static bool serialBefore(const QString &a, const QString &b);

private:
    const FleetReport *m_report;
    QDateTime m_now;
    QList<Line> m_lines;
    int m_counts[groupCount] = {};
    QList<int> m_seenPerDay;
};
