#pragma once

#include "tester/Failure.h"

#include <QString>
#include <QStringList>

// What an admin does by hand to make a PC a station that shares a history: the remote cloned
// as the station's user into its folder, the station's name and git identity, the settings
// file, an ssh key for the remote and its host key. Safe to run again: what is in place stays.
struct StationSetupRequest
{
    QString remote; // the shared history's URL
    QString name;   // empty: the name given before, or a new one made for this station
    QString root;   // where the station's file system starts: empty for "/", or a scratch root
    QString user = QStringLiteral("kvl"); // the station's user
};

struct StationSetupResult
{
    Failure failure;
    QStringList said;  // what was done or found, one line each
    QString publicKey; // the station's ssh key, to add to the remote as a deploy key
    QString history;   // the station's clone
};

StationSetupResult setUpStation(const StationSetupRequest &request);

// The station's user, as far as the system tells: the seam to the accounts of the system.
class StationAccount
{
public:
    // The account `user`, and whether this program may act as it: as root, or as that user.
    static Outcome<StationAccount> find(const QString &user);

    // `program` and `arguments` as they run as the user.
    QStringList runAs(const QString &program, const QStringList &arguments) const;
    // Makes `path` the user's; a Folder failure, or none.
    Failure giveTo(const QString &path) const;

private:
    QString m_user;
    bool m_switch = false; // run as root: commands switch to the user
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};
