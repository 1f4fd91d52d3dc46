#include "files/UnifiedDiff.h"

#include <vector>

namespace {

struct Edit
{
    char op; // ' ', '-', '+'
    qsizetype from;
    qsizetype to;
};

// The longest common subsequence by dynamic programming. A tester's file fits
// into one report of a few kilobytes, so both sides stay small.
std::vector<Edit> edits(const QStringList &a, const QStringList &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<int> lcs(size_t((n + 1) * (m + 1)), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int & { return lcs[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a.at(i) == b.at(j) ? at(i + 1, j + 1) + 1 : qMax(at(i + 1, j), at(i, j + 1));
    }
    std::vector<Edit> result;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a.at(i) == b.at(j)) {
            result.push_back({' ', i++, j++});
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            result.push_back({'-', i++, j}); // removed lines before added ones
        } else {
            result.push_back({'+', i, j++});
        }
    }
    return result;
}

} // namespace

QStringList unifiedDiff(const QStringList &from, const QStringList &to, const QString &fromName,
                        const QString &toName)
{
    const std::vector<Edit> all = edits(from, to);
    constexpr qsizetype context = 3;
    QStringList out;
    size_t k = 0;
    while (k < all.size()) {
        if (all[k].op == ' ') {
            ++k;
            continue;
        }
        // One hunk: from `context` lines before this change to `context` after the last
        // change that is no more than 2 * context lines from the one before.
        size_t start = k >= size_t(context) ? k - size_t(context) : 0;
        while (start < k && all[start].op != ' ')
            ++start;
        size_t end = k;
        size_t lastChange = k;
        while (end < all.size() && end <= lastChange + size_t(2 * context)) {
            if (all[end].op != ' ')
                lastChange = end;
            ++end;
        }
        end = qMin(all.size(), lastChange + size_t(context) + 1);
        qsizetype fromCount = 0;
        qsizetype toCount = 0;
        QStringList body;
        for (size_t e = start; e < end; ++e) {
            const Edit &edit = all[e];
            if (edit.op != '+')
                ++fromCount;
            if (edit.op != '-')
                ++toCount;
            body << QLatin1Char(edit.op) + (edit.op == '+' ? to.at(edit.to) : from.at(edit.from));
        }
        if (out.isEmpty())
            out << QStringLiteral("--- ") + fromName << QStringLiteral("+++ ") + toName;
        out << QStringLiteral("@@ -%1,%2 +%3,%4 @@")
                   .arg(all[start].from + (fromCount ? 1 : 0))
                   .arg(fromCount)
                   .arg(all[start].to + (toCount ? 1 : 0))
                   .arg(toCount);
        out << body;
        k = end;
    }
    return out;
}
