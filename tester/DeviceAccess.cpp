/*
 * Turns the gathered facts about a refused device open into a message of several lines for the
 * user. The text is built from the facts alone, with no look at the system, so the same facts give
 * the same words. It goes from the refusal to the first obstacle that applies: no udev rules on
 * this system, the rule not installed, then the state of the group, the node and the login. Each
 * early return leaves out advice that depends on an earlier step.
 */
#include "tester/DeviceAccess.h"

#include <QStringList>

QStringList udevRuleFolders()
{
    // The order carries meaning: describeDeviceAccess takes the last entry off to put "or" before
    // it, so the list must never be empty.
    return {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
            QStringLiteral("/usr/lib/udev/rules.d")};
}

QString describeDeviceAccess(const DeviceAccessFacts &f)
{
    const QString group = QString::fromLatin1(kDeviceGroup);
    const QString rule = QString::fromLatin1(kUdevRuleName);
    // Starts in lower case because it finishes a sentence begun by the install or group advice.
    const QString replug = QStringLiteral("then unplug the KVL and plug it in again.");
    QStringList lines;
    if (!f.udevRules) {
        // No rule or group decides: the system refused this user, or another program holds
        // the device for itself.
        lines << (f.node.isEmpty()
                      ? QStringLiteral("The KVL was found, but this user may not open it: %1.")
                            .arg(f.reason)
                      : QStringLiteral("The KVL at %1 was found, but this user (%2) may not open "
                                       "it: %3.")
                            .arg(f.node, f.userName, f.reason))
              << QStringLiteral("Close any other program that may hold the KVL, unplug it and "
                                "plug it in again.");
        return lines.join(QLatin1Char('\n'));
    }
    // One arg() call with several values fills the places in a single pass, so a "%1" inside the
    // reason or user name stays as it is. Without a node the user name is left out too.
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
        // With the three folders this reads "/etc/udev/rules.d, /run/udev/rules.d or
        // /usr/lib/udev/rules.d".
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
    // The order matters: without the group, neither the node nor the user can belong to it, so the
    // later tests would give misleading advice. An unknown node skips the node test.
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
        // A process gets its groups at login, so a later change to the group database does not
        // reach a running session.
        lines << QStringLiteral("This user was added to group %1 after logging in: log out and "
                                "in again.")
                     .arg(group);
    } else if (!f.userListedInGroup) {
        lines << QStringLiteral("Use the KVL from the local seat, or have this user added to "
                                "group %1 (sudo usermod -a -G %1 %2) and log in again.")
                     .arg(group, f.userName);
    } else {
        // Reached only when the user is listed, the process has the group, and the node is in the
        // group or unknown.
        lines << QStringLiteral("This user is in group %1, so something else refuses it: a "
                                "service's device policy or a security module.")
                     .arg(group);
    }
    return lines.join(QLatin1Char('\n'));
}
