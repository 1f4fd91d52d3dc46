/*
 * Decides whether a stream is coloured and wraps texts in escape codes.
 */
#include "app/kvlctl/Colours.h"

#include <QtGlobal>

bool Colours::wanted(const QString &when, bool terminal)
{
    // Comes first, so "always" colours even a pipe with NO_COLOR set.
    if (when == QLatin1String("always"))
        return true;
    if (when == QLatin1String("never") || !terminal)
        return false;
    if (!qEnvironmentVariableIsEmpty("NO_COLOR"))
        return false;
    const QString term = qEnvironmentVariable("TERM");
    return !term.isEmpty() && term != QLatin1String("dumb");
}

QString Colours::paint(Tint tint, const QString &text) const
{
    if (!m_enabled || text.isEmpty())
        return text;
    const char *code = "";
    switch (tint) {
    case Tint::Good:
        code = "32"; // green
        break;
    case Tint::Changed:
        code = "33"; // yellow
        break;
    case Tint::Bad:
        code = "31"; // red
        break;
    case Tint::Faint:
        code = "2";
        break;
    }
    // Both places are filled in one pass, so a "%1" in the text survives. The closing code resets
    // the colour.
    return QStringLiteral("\33[%1m%2\33[0m").arg(QLatin1String(code), text);
}
