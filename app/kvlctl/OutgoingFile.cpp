/*
 * Turns a PC file into the bytes for the tester, or into a refusal with an exit code and a text.
 * load() reads the disk and hands over to fromBytes(), which checks the bytes, takes the kind from
 * the first viewer line and asks whether that kind may be sent. Refusals come back as values, so a
 * caller looks at isGood() before using the kind or bytes. The tester's size limit is asked
 * separately, as it needs a link.
 */
#include "app/kvlctl/OutgoingFile.h"

#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/SendRule.h"
#include "files/ViewerText.h"
#include "tester/ReportProtocol.h"

#include <QFile>
#include <QFileInfo>

namespace {

OutgoingFile refused(ExitCode code, const QString &problem)
{
    OutgoingFile file;
    file.code = code;
    file.problem = problem;
    return file;
}

// The word must hold at least one character, since its first one is written in place.
QString capitalised(QString word)
{
    word[0] = word[0].toUpper();
    return word;
}

} // namespace

OutgoingFile OutgoingFile::load(const QString &path, bool engineeringMode)
{
    QFile file(path);
    if (!QFileInfo::exists(path))
        return refused(Failed, QStringLiteral("%1 does not exist.").arg(path));
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return refused(Failed, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    // As File > Open: enough to tell a file that is too large; a pipe is not read.
    const QByteArray bytes = file.isSequential() ? QByteArray() : file.read(PcFile::MaxSize);
    if (file.error() != QFileDevice::NoError)
        return refused(Failed, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    OutgoingFile outgoing = fromBytes(bytes, engineeringMode);
    if (!outgoing.isGood())
        outgoing.problem = path + QStringLiteral(": ") + outgoing.problem;
    return outgoing;
}

OutgoingFile OutgoingFile::fromBytes(const QByteArray &fileBytes, bool engineeringMode)
{
    const PcFile::Check check = PcFile::check(fileBytes);
    if (check != PcFile::Check::Ok)
        return refused(Failed, PcFile::warning(check));
    const QStringList lines = viewerLines(fileBytes);
    // value(0) gives an empty string when there are no lines, where an index would be out of
    // range.
    const auto kind = kindOf(lines.value(0), AllKindsOrder);
    if (!kind)
        return refused(Failed, PcFile::warning(PcFile::Check::UnknownKind));
    const QString kindName = capitalised(kindWord(*kind));
    if (!maySend(*kind, engineeringMode)) {
        // Asking again as if in engineering mode tells a kind the option would unlock (a usage
        // error) from one it would not.
        if (maySend(*kind, true))
            return refused(Usage,
                           kindName + QStringLiteral(" files are sent only with --engineering."));
        return refused(Failed, kindName + QStringLiteral(" files are never sent to the KVL."));
    }
    OutgoingFile file;
    file.kind = *kind;
    file.bytes = viewerBytes(lines);
    return file;
}

QString OutgoingFile::capacityProblem(TesterLink &link) const
{
    // A file travels in one report and is never split.
    const int capacity = link.writeCapacity(ReportProtocol::writeCode(kind));
    // A file of exactly the capacity fits; a negative capacity raises no problem here.
    if (capacity < 0 || bytes.size() <= capacity)
        return QString();
    return QStringLiteral("The file is too large for the KVL: it holds %1 bytes, and the KVL "
                          "takes at most %2 bytes in one file.")
        .arg(bytes.size())
        .arg(capacity);
}

QByteArray OutgoingFile::asReadBack() const
{
    QByteArray kept;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Tab (9) and 0xE9 (233) are dropped, while 127 is kept.
        if (b == '\r' || b == '\n' || (b >= 32 && b < 128))
            kept += c;
    }
    return kept;
}
