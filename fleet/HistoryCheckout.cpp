#include "fleet/HistoryCheckout.h"

#include "fleet/GitRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// An ISO 8601 date, or date and time: the moment it names, or invalid.
QDateTime momentOf(const QString &text)
{
    // Qt reads the date at the start of a date and time as a date, so a date alone is told by
    // its length.
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? day.endOfDay() : QDateTime();
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

Outcome<QString> historyCommitAt(const History &history, const QString &at, const QString &folder)
{
    const GitRunner git(history.root());
    const QString path = folder + QLatin1Char('/');
    const QDateTime moment = momentOf(at);
    if (!moment.isValid()) {
        // "--" keeps a text that starts with "-" from reading as an option.
        const QString commit =
            at.startsWith(QLatin1Char('-'))
                ? QString()
                : git.text({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                            QStringLiteral("-q"), at + QStringLiteral("^{commit}")});
        if (commit.isEmpty())
            return Failure::of(Failure::What::History,
                               QStringLiteral("%1 is neither a commit of %2 nor a date such as "
                                              "2026-12-01 or 2026-12-01T14:30.")
                                   .arg(at, history.root()));
        return commit;
    }
    const QString commit =
        git.text({QStringLiteral("rev-list"), QStringLiteral("-1"),
                  QStringLiteral("--before=@%1 +0000").arg(moment.toSecsSinceEpoch()),
                  QStringLiteral("HEAD"), QStringLiteral("--"), path});
    if (commit.isEmpty())
        return Failure::of(Failure::What::History,
                           QStringLiteral("The history %1 has no backup in %2 from %3 or before.")
                               .arg(history.root(), path, moment.toString(Qt::ISODate)));
    return commit;
}

namespace {

// The problem, or empty.
QString checkOut(const History &history, const QString &commit, const QString &folder,
                 const QString &target)
{
    const GitRunner git(history.root());
    const QString path = folder + QLatin1Char('/');
    const QStringList list{QStringLiteral("ls-tree"),
                           QStringLiteral("-r"),
                           QStringLiteral("-z"),
                           QStringLiteral("--full-tree"),
                           commit,
                           QStringLiteral("--"),
                           path};
    const GitResult listed = git.run(list);
    if (!listed.ok())
        return listed.describe(list);
    // "MODE TYPE OBJECT<tab>PATH", each ended by a NUL.
    QList<QPair<QByteArray, QString>> files;
    for (const QByteArray &entry : listed.out.split('\0')) {
        if (entry.isEmpty())
            continue;
        const qsizetype tab = entry.indexOf('\t');
        const QList<QByteArray> fields = entry.left(tab).split(' ');
        const QString name = QString::fromUtf8(entry.mid(tab + 1));
        const QString file = name.mid(path.size());
        if (tab < 0 || fields.size() != 3 || !name.startsWith(path) || file.isEmpty() ||
            file.contains(QLatin1Char('/')) ||
            (fields.at(0) != "100644" && fields.at(0) != "100755"))
            return QStringLiteral("%1 in %2 at %3 is not a plain file of the tester's folder.")
                .arg(name, history.root(), commit.left(10));
        files.append({fields.at(2), file});
    }
    if (files.isEmpty())
        return QStringLiteral("The history %1 holds no folder %2 at %3.")
            .arg(history.root(), path, commit.left(10));
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0)
        return QStringLiteral("Cannot create the folder %1: %2.")
            .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    for (const auto &[object, file] : std::as_const(files)) {
        const QStringList show{QStringLiteral("cat-file"), QStringLiteral("blob"),
                               QString::fromLatin1(object)};
        const GitResult blob = git.run(show);
        if (!blob.ok())
            return blob.describe(show);
        QFile out(QDir(target).filePath(file));
        if (!out.open(QIODevice::NewOnly) || out.write(blob.out) != blob.out.size() || !out.flush())
            return QStringLiteral("Cannot write %1: %2").arg(out.fileName(), out.errorString());
    }
    return QString();
}

} // namespace

Failure checkOutHistoryFolder(const History &history, const QString &commit, const QString &folder,
                              const QString &target)
{
    const QString why = checkOut(history, commit, folder, target);
    return why.isEmpty() ? Failure() : Failure::of(Failure::What::History, why);
}
