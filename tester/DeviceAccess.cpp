/*
 * Explains why the system refused to open a tester's device node, and what the user can do about
 * it. The work has two stages: gatherDeviceAccessFacts asks the file system, the user and group
 * databases and this process's own credentials, and describeDeviceAccess words the result without
 * asking the system again. The facts struct is all that passes between them, so the wording can be
 * run on any combination of facts. Nothing is remembered from one call to the next.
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

// Looked up in the group database, compared with the node's owner group and put into the suggested
// commands, so it has to be the group that the udev rule gives the node to.
const char kGroup[] = "kvl";

// The system's own answer, asked again: opening a character device read-write and closing it
// at once changes nothing, and tells EACCES (the node's mode) from EPERM (a device policy).
QString refusalReason(const QByteArray &node)
{
    struct stat info;
    if (::stat(node.constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Stays EACCES when the second try below succeeds, so the message still has a reason to show.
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

// The effective group is compared first because POSIX leaves open whether getgroups lists it. The
// first getgroups call only asks for the count; if the second fails it returns -1, the loop does
// not run and the answer is false.
bool processHasGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

} // namespace

QStringList udevRuleFolders()
{
    return {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
            QStringLiteral("/usr/lib/udev/rules.d")};
}

DeviceAccessFacts gatherDeviceAccessFacts(const QString &node, const QStringList &ruleFolders,
                                          const QString &currentFolder)
{
    DeviceAccessFacts facts;
    facts.node = node;
    const QString ruleName = QString::fromLatin1(kUdevRuleName);
    // The first folder with the rule wins, so the order of ruleFolders decides which path is
    // reported: a copy in /etc/udev/rules.d is named before one in /usr/lib/udev/rules.d.
    for (const QString &folder : ruleFolders) {
        const QString path = folder + QLatin1Char('/') + ruleName;
        if (QFileInfo(path).isFile()) {
            facts.installedRule = path;
            break;
        }
    }
    const QString here = currentFolder.isEmpty() ? QDir::currentPath() : currentFolder;
    facts.ruleInCurrentFolder = QFileInfo(QDir(here).filePath(ruleName)).isFile();

    // The effective user is the one the kernel checks on an open. Without a passwd entry the
    // number stands in for the name, and the primary group becomes -1.
    const uid_t uid = ::geteuid();
    const passwd *user = ::getpwuid(uid);
    facts.userName = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
    const gid_t primaryGroup = user ? user->pw_gid : gid_t(-1);
    const QByteArray userName = user ? QByteArray(user->pw_name) : QByteArray();

    if (const group *kvl = ::getgrnam(kGroup)) {
        facts.groupExists = true;
        const gid_t gid = kvl->gr_gid;
        // A group's member list commonly leaves out users who have it as their primary group, so
        // that case is tested before the list is walked.
        facts.userListedInGroup = gid == primaryGroup;
        for (char **member = kvl->gr_mem; member && *member && !facts.userListedInGroup; ++member)
            facts.userListedInGroup = userName == *member;
        // Asked separately from the database: a process keeps the groups it was given at login, so
        // the two answers differ after a usermod until the next login.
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

QString describeDeviceAccess(const DeviceAccessFacts &f)
{
    const QString group = QString::fromLatin1(kGroup);
    const QString rule = QString::fromLatin1(kUdevRuleName);
    const QString replug = QStringLiteral("then unplug the KVL and plug it in again.");
    QStringList lines;
    lines << (f.node.isEmpty()
                  ? QStringLiteral("The KVL was found, but this user may not open it: %1.")
                        .arg(f.reason)
                  : QStringLiteral("The KVL at %1 was found, but this user (%2) may not open it: "
                                   "%3.")
                        .arg(f.node, f.userName, f.reason));
    const QString covers = QStringLiteral("It lets the user logged in at this computer's own "
                                          "screen and keyboard (the local seat) and the members "
                                          "of group %1 open the KVL.")
                               .arg(group);
    if (f.installedRule.isEmpty()) {
        QStringList folders = udevRuleFolders();
        // Split off so that the sentence reads "A, B or C".
        const QString last = folders.takeLast();
        lines << QStringLiteral("The udev rule %1 is not installed in %2 or %3.")
                     .arg(rule, folders.join(QStringLiteral(", ")), last)
              << covers;
        if (f.ruleInCurrentFolder)
            lines << QStringLiteral("Install it from this folder:")
                  << QStringLiteral("  sudo cp %1 /etc/udev/rules.d/").arg(rule)
                  << QStringLiteral("  sudo udevadm control --reload-rules") << replug;
        else
            lines << QStringLiteral("Install the package kvlctl, which holds it "
                                    "(sudo apt install kvlctl), ") +
                         replug;
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral("The udev rule %1 is installed.").arg(f.installedRule) << covers;
    // The order matters: each branch assumes that the ones before it did not apply. Without the
    // group no membership can help, and a node outside the group would refuse even a proper
    // member, so both come before the questions about the user.
    if (!f.groupExists) {
        lines << QStringLiteral("This system has no group %1. Make it (sudo groupadd --system "
                                "%1) and add this user to it (sudo usermod -a -G %1 %2), ")
                         .arg(group, f.userName) +
                     replug;
    } else if (!f.node.isEmpty() && !f.nodeInGroup) {
        lines << QStringLiteral("The KVL's node does not belong to group %1 yet: the rule has "
                                "not been applied to it. Unplug the KVL and plug it in again.")
                     .arg(group);
    } else if (f.userListedInGroup && !f.processInGroup) {
        lines << QStringLiteral("This user was added to group %1 after logging in: log out and "
                                "in again.")
                     .arg(group);
    } else if (!f.userListedInGroup) {
        lines << QStringLiteral("Use the KVL from the local seat, or have this user added to "
                                "group %1 (sudo usermod -a -G %1 %2) and log in again.")
                     .arg(group, f.userName);
    } else {
        // Reached when the user is listed and the process has the group, so group membership no
        // longer explains the refusal.
        lines << QStringLiteral("This user is in group %1, so something else refuses it: a "
                                "service's device policy or a security module.")
                     .arg(group);
    }
    return lines.join(QLatin1Char('\n'));
}
