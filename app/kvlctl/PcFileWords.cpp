/*
 * Turns the answers of the PC file loader and the send check into kvlctl's messages and exit
 * codes. A path goes through loadPcFile, which hands the bytes on to checkedPcFile; bytes from
 * standard input start at the latter, so both sources meet the same content checks. The kind is
 * judged next, before the tester is held, and sendRefusal words what the send check finds for the
 * held tester.
 */
#include "app/kvlctl/PcFileWords.h"

#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/SystemError.h"

#include <cerrno>
#include <cstring>

namespace {

// The word must not be empty, as its first character is overwritten. It is taken by value, so the
// caller's string keeps its case.
QString capitalised(QString word)
{
    word[0] = word[0].toUpper();
    return word;
}

} // namespace

QByteArray loadPcFile(const QString &path)
{
    const PcFile::Loaded loaded = PcFile::load(path);
    // Tested ahead of the general error, which would otherwise take a missing file too and word it
    // as one that cannot be opened.
    if (loaded.error == std::errc::no_such_file_or_directory)
        throw CommandFailure{ExitCode::Failed, QStringLiteral("%1 does not exist.").arg(path)};
    if (loaded.error)
        throw CommandFailure{
            ExitCode::Failed,
            QStringLiteral("Cannot open %1: %2.").arg(path, systemMessage(loaded.error))};
    if (loaded.notRegular)
        throw CommandFailure{ExitCode::Failed,
                             QStringLiteral("%1 is not a regular file.").arg(path)};
    return checkedPcFile(path, loaded.bytes);
}

QByteArray checkedPcFile(const QString &name, const QByteArray &bytes)
{
    const PcFile::Check check = PcFile::check(bytes);
    if (check != PcFile::Check::Ok)
        throw CommandFailure{ExitCode::Failed,
                             name + QStringLiteral(": ") + PcFile::warning(check)};
    return bytes;
}

void checkSendKind(std::optional<FileKind> kind, bool engineeringMode)
{
    switch (checkKind(kind, engineeringMode)) {
    case SendRefusal::None:
    // Slots, size and name are no matter of the kind, so these answers pass here and get their
    // words in sendRefusal.
    case SendRefusal::NoFreeSlot:
    case SendRefusal::TooLarge:
    case SendRefusal::EmptyName:
        return;
    case SendRefusal::UnknownKind:
        throw CommandFailure{ExitCode::Failed, PcFile::warning(PcFile::Check::UnknownKind)};
    case SendRefusal::NeedsEngineering:
        throw CommandFailure{ExitCode::Usage,
                             capitalised(kindWord(*kind)) +
                                 QStringLiteral(" files are sent only with --engineering.")};
    case SendRefusal::NeverSent:
        break;
    }
    throw CommandFailure{ExitCode::Failed, capitalised(kindWord(*kind)) +
                                               QStringLiteral(" files are never sent to the KVL.")};
}

// Returns the failure instead of throwing it, so the caller must write the throw itself.
CommandFailure sendRefusal(const SendCheck &check, FileKind kind)
{
    switch (check.refusal) {
    case SendRefusal::NoFreeSlot:
        return {ExitCode::Failed, QStringLiteral("No more product files can be stored: delete "
                                                 "one first (kvlctl delete --slot N).")};
    case SendRefusal::TooLarge:
        return {ExitCode::Failed, capitalised(tooLargeWords(check.size, check.capacity))};
    case SendRefusal::EmptyName:
        return {ExitCode::Failed,
                capitalised(emptyNameWords()) + QStringLiteral(" Nothing was sent.")};
    default:
        break;
    }
    return {ExitCode::Failed,
            QStringLiteral("The %1 file cannot be sent to the KVL.").arg(kindWord(kind))};
}
