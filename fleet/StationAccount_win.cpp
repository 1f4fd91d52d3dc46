#include "fleet/StationSetup.h"

// A station runs as a service of a Linux system; Windows keeps no such account.
Outcome<StationAccount> StationAccount::find(const QString &)
{
    return Failure::of(Failure::What::Folder,
                       QStringLiteral("A station is set up on Linux, for its kvl-watch service."));
}

QStringList StationAccount::runAs(const QString &program, const QStringList &arguments) const
{
    return QStringList{program} + arguments;
}

Failure StationAccount::giveTo(const QString &) const
{
    return {};
}
