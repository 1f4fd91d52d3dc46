/*
 * Collects what decides whether this user may open a device node into one DeviceAccessFacts. It
 * looks for the rule file first, then compares the group kDeviceGroup names with the account, this
 * process and the node. The system's own words come last, from refusalReason() for a given node
 * and as EACCES for an empty one.
 */
#include "tester/DeviceAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kGroup = kDeviceGroup;

// The system's own answer, asked again: opening a character device read-write and closing it
// at once changes nothing, and tells EACCES (the node's mode) from EPERM (a device policy).
QString refusalReason(const QByteArray &node)
{
    struct stat info;
    if (::stat(node.constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // EACCES stays the answer when the retry succeeds, so the text still words a refusal and not
    // an errno of 0.
    int error = EACCES;
    if (S_ISCHR(info.st_mode)) {
        const int fd = ::open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0)
            ::close(fd); // allowed by now (a rule that just took effect): the usual words
        else
            error = errno;
    } else if (::access(node.constData(), R_OK | W_OK) != 0) {
        error = errno;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

// The effective group is compared by itself because POSIX leaves open whether getgroups() lists
// it.
bool processHasGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // `got` bounds the loop, not `count`: a failed call gives -1, so no entry is read and the
    // answer is false.
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

} // namespace

DeviceAccessFacts gatherDeviceAccessFacts(const QString &node, const QStringList &ruleFolders,
                                          const QString &currentFolder)
{
    DeviceAccessFacts facts;
    facts.node = node;
    const QString ruleName = QString::fromLatin1(kUdevRuleName);
    for (const QString &folder : ruleFolders) {
        const QString path = folder + QLatin1Char('/') + ruleName;
        if (QFileInfo(path).isFile()) {
            facts.installedRule = path;
            break;
        }
    }
    const QString here = currentFolder.isEmpty() ? QDir::currentPath() : currentFolder;
    facts.ruleInCurrentFolder = QFileInfo(QDir(here).filePath(ruleName)).isFile();

    const uid_t uid = ::geteuid();
    const passwd *user = ::getpwuid(uid);
    facts.userName = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
    const gid_t primaryGroup = user ? user->pw_gid : gid_t(-1);
    const QByteArray userName = user ? QByteArray(user->pw_name) : QByteArray();

    if (const group *kvl = ::getgrnam(kGroup)) {
        facts.groupExists = true;
        const gid_t gid = kvl->gr_gid;
        // The primary group usually does not name its user in gr_mem, so it is compared by gid
        // first; a match keeps the member loop from starting.
        facts.userListedInGroup = gid == primaryGroup;
        for (char **member = kvl->gr_mem; member && *member && !facts.userListedInGroup; ++member)
            facts.userListedInGroup = userName == *member;
        // Account and process can differ: a user added to the group after login is listed in it,
        // while a running process keeps the groups it started with.
        facts.processInGroup = processHasGroup(gid);
        struct stat info;
        facts.nodeInGroup = !node.isEmpty() &&
                            ::stat(QFile::encodeName(node).constData(), &info) == 0 &&
                            info.st_gid == gid;
    }
    facts.reason = node.isEmpty() ? QString::fromLocal8Bit(std::strerror(EACCES))
                                  : refusalReason(QFile::encodeName(node));
    return facts;
}
