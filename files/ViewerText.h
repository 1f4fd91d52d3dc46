#pragma once

#include <QByteArray>
#include <QStringList>

// A file as the viewer holds it: a list of lines. What Save writes and Send
// sends is every line followed by CR LF, as 8-bit text.

// The lines of a PC file: every CR LF, lone CR or lone LF ends a line, and a
// closing line break adds no empty line.
QStringList viewerLines(const QByteArray &fileBytes);

// Every line followed by CR LF, in 8-bit text.
QByteArray viewerBytes(const QStringList &lines);
