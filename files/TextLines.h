#pragma once

#include <QString>
#include <QStringList>

// Every CR LF, lone CR or lone LF starts a new line, so "" is one empty line and
// "a\r\n" is "a" followed by an empty line.
QStringList splitLines(const QString &text);
