#pragma once

#include "app/kvlctl/ExitCode.h"
#include "files/FileKinds.h"
#include "tester/SendCheck.h"

#include <QByteArray>
#include <QString>

// A PC file read for a send, or why it cannot be: kvlctl's words for the
// loader's and the send check's answers.
QByteArray loadPcFile(const QString &path);
// The same checks for a file's bytes read from elsewhere (standard input), `name` naming it.
QByteArray checkedPcFile(const QString &name, const QByteArray &bytes);

// Throws the failure for a kind the tester does not take; returns otherwise.
void checkSendKind(std::optional<FileKind> kind, bool engineeringMode);

// kvlctl's words for a refusal of the send check.
CommandFailure sendRefusal(const SendCheck &check, FileKind kind);
