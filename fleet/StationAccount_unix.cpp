#include "fleet/StationSetup.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

Outcome<StationAccount> StationAccount::find(const QString &user)
{
    const QByteArray name = user.toLocal8Bit();
    const passwd *entry = ::getpwnam(name.constData());
    if (!entry)
        return Failure::of(Failure::What::Folder,
                           QStringLiteral("There is no user %1; installing the kvlctl package "
                                          "makes it.")
                               .arg(user));
    StationAccount account;
    account.m_user = user;
    account.m_uid = entry->pw_uid;
    account.m_gid = entry->pw_gid;
    if (::geteuid() == entry->pw_uid)
        return account;
    if (::geteuid() != 0)
        return Failure::of(Failure::What::Folder,
                           QStringLiteral("Run station init as root (sudo kvlctl station init "
                                          "...): it acts as the user %1.")
                               .arg(user));
    account.m_switch = true;
    return account;
}

QStringList StationAccount::runAs(const QString &program, const QStringList &arguments) const
{
    if (!m_switch)
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=%1").arg(m_uid),
                       QStringLiteral("--regid=%1").arg(m_gid),
                       QStringLiteral("--init-groups"),
                       QStringLiteral("--"),
                       program} +
           arguments;
}

Failure StationAccount::giveTo(const QString &path) const
{
    if (!m_switch)
        return {};
    if (::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
        return Failure::of(Failure::What::Folder,
                           QStringLiteral("Cannot give %1 to the user %2: %3.")
                               .arg(path, m_user, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}
