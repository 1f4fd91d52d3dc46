#pragma once

#include <QString>
#include <QStringList>

// Every CR LF, lone CR or lone LF starts a new line, so "" is one empty line and
// "a\r\n" is "a" followed by an empty line.
QStringList splitLines(const QString &text);

// The lines of a whole file's text: as above, but a closing line break ends the
// last line and adds no empty one, so "a\r\nb\r\n" is two lines and "" none.
QStringList splitFileLines(const QString &text);
