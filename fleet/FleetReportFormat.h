#pragma once

#include "fleet/FleetReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class FleetOverview;

// The fleet report written out, from the gathered report and the time it is made at, `now`:
// ages, what is stale and the days of the chart are counted from it. Every format has the rows
// in the order of FleetOverview.
namespace FleetReportFormat {

// Text and HTML show this many differences of a tester, then "and N more"; CSV and JSON all.
inline constexpr int shownDifferences = 10;

// "4 testers: 1 in line, 2 drifted, 1 stale", then the unreadable and those not compared, when
// there are any.
QString summary(const FleetOverview &overview);

QByteArray text(const FleetReport &report, const QDateTime &now);
QByteArray csv(const FleetReport &report, const QDateTime &now);
QByteArray json(const FleetReport &report, const QDateTime &now);
// One file that needs nothing else: inline styles and inline SVG, no script, nothing fetched.
QByteArray html(const FleetReport &report, const QDateTime &now);

} // namespace FleetReportFormat
