/*
 * Splits in one pass, copying the text between breaks; splitFileLines only corrects the end of
 * that result.
 */
#include "files/TextLines.h"

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // Skips the LF of a CR LF, which would otherwise add an empty line.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

QStringList splitFileLines(const QString &text)
{
    QStringList lines = splitLines(text);
    // In these cases splitLines has left an empty last entry, so there is one to remove.
    if (text.isEmpty() || text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}
