#pragma once

#include <QString>
#include <QStringList>

// Why this user may not open a tester's device node, and what would let it: the facts the
// message is made of. The udev rule gives the node to the user at the local seat (uaccess)
// and to group kvl; everyone else is refused by the system.
struct DeviceAccessFacts
{
    QString node;          // the device node, /dev/hidrawN; empty when unknown
    QString reason;        // the system's words for the refusal
    QString installedRule; // the rule's path where udev reads it; empty when not installed
    bool ruleInCurrentFolder = false; // a copy of the rule lies in the current folder
    bool groupExists = false;         // the system has a group kvl
    bool nodeInGroup = false;         // the node belongs to group kvl: the rule took effect
    bool userListedInGroup = false;   // the group database names this user a member
    bool processInGroup = false;      // this process has the group now
    QString userName;
    // The system gives devices out by udev rules and groups (Linux); the fields above on the
    // rule and the group mean nothing without.
    bool udevRules = true;
};

// The group the udev rule gives the tester to.
inline constexpr const char kDeviceGroup[] = "kvl";

// The rule's file name, and the folders udev reads it from, in udev's order: the
// administrator's, the running system's, the package's.
inline constexpr const char kUdevRuleName[] = "70-kvl-utility.rules";
QStringList udevRuleFolders();

// Looks at the node, the rule folders, the current folder and the group database: once, when
// a hold is refused, so that wording it later reads nothing. DeviceAccess_unix.cpp and
// DeviceAccess_win.cpp.
DeviceAccessFacts gatherDeviceAccessFacts(const QString &node,
                                          const QStringList &ruleFolders = udevRuleFolders(),
                                          const QString &currentFolder = QString());

// The message: the node and the reason, whether the rule is installed, what it covers,
// and what to do. It names a file to copy only when that file is in the current folder.
QString describeDeviceAccess(const DeviceAccessFacts &facts);
