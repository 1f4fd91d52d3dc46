#pragma once

#include <QString>
#include <QStringList>

// The lines of `from` and `to` as a unified diff with three lines of context,
// under "--- fromName" and "+++ toName"; empty when they are equal.
QStringList unifiedDiff(const QStringList &from, const QStringList &to, const QString &fromName,
                        const QString &toName);
