#pragma once

#include <QByteArray>
#include <QString>

// File text is 8-bit. The viewer shows it through one fixed mapping that
// round-trips every byte value: Windows-1252 where it defines a character, and
// the C1 control of the same value for its five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D).
QString ansiToText(const QByteArray &bytes);
// The inverse; a character outside the mapping (never produced by ansiToText) becomes '?'.
QByteArray textToAnsi(const QString &text);
