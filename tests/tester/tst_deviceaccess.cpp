// The message for a tester this user may not open: the node and the system's reason, whether
// the udev rule is installed, what it covers, and what to do; never a file to copy that is
// not in the current folder.
#include "tester/DeviceAccess.h"
#include "tester/Failure.h"
#include "tester/HoldResult.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

// The facts travel through addColumn, newRow and QFETCH as a table value, which needs the type
// known to Qt's meta-type system. The macro specialises a Qt template, so it stays outside any
// namespace and ahead of the first use.
Q_DECLARE_METATYPE(DeviceAccessFacts)

class TestDeviceAccess : public QObject
{
    Q_OBJECT
private slots:
    void adviceFitsTheCase_data();
    void adviceFitsTheCase();
    void gathersRuleAndReason();
    void holdResultNamesNodeAndAdvisesNoMissingFile();
};

namespace {

// The common starting case: opening was refused and the group kvl exists. Fields not set here keep
// the defaults of DeviceAccessFacts, so installedRule is empty. Calling it again is how the rows
// below drop what earlier rows set.
DeviceAccessFacts refused()
{
    DeviceAccessFacts facts;
    facts.node = QStringLiteral("/dev/hidraw3");
    facts.reason = QStringLiteral("Permission denied");
    facts.userName = QStringLiteral("ann");
    facts.groupExists = true;
    return facts;
}

} // namespace

// One facts value is changed step by step and copied into each row, so the order of the rows
// matters: a row inherits what was set above it since the last refused().
void TestDeviceAccess::adviceFitsTheCase_data()
{
    QTest::addColumn<DeviceAccessFacts>("facts");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("never");

    // These must appear whatever the advice is, so each row adds its own words to this list.
    const QStringList always{QStringLiteral("/dev/hidraw3"), QStringLiteral("Permission denied"),
                             QStringLiteral("local seat"), QStringLiteral("group kvl")};
    const QString copy = QStringLiteral("cp ");

    DeviceAccessFacts facts = refused();
    QTest::newRow("no rule, none here")
        << facts
        << always + QStringList{QStringLiteral("not installed in /etc/udev/rules.d, "
                                               "/run/udev/rules.d or /usr/lib/udev/rules.d"),
                                QStringLiteral("apt install kvlctl")}
        << QStringList{copy};

    // Only this differs from the row above: the copy command may be advised now that the file to
    // copy is there.
    facts.ruleInCurrentFolder = true;
    QTest::newRow("no rule, a copy here")
        << facts
        << always + QStringList{QStringLiteral("sudo cp 70-kvl-utility.rules /etc/udev/rules.d/"),
                                QStringLiteral("unplug the KVL")}
        << QStringList{QStringLiteral("apt install")};

    // Starting afresh drops ruleInCurrentFolder, so the copy command is forbidden again.
    facts = refused();
    facts.installedRule = QStringLiteral("/usr/lib/udev/rules.d/70-kvl-utility.rules");
    QTest::newRow("rule not applied to the node yet")
        << facts
        << always + QStringList{QStringLiteral("/usr/lib/udev/rules.d/70-kvl-utility.rules is "
                                               "installed"),
                                QStringLiteral("Unplug the KVL")}
        << QStringList{copy, QStringLiteral("not installed")};

    // Added to the installed rule of the row above. The node already has its group, so replugging
    // is no help and "Unplug" moves to the forbidden words.
    facts.nodeInGroup = true;
    QTest::newRow("user not in the group")
        << facts << always + QStringList{QStringLiteral("sudo usermod -a -G kvl ann")}
        << QStringList{copy, QStringLiteral("Unplug")};

    // With the user already listed, usermod would change nothing; a session gets its groups at
    // login.
    facts.userListedInGroup = true;
    QTest::newRow("added after logging in")
        << facts << always + QStringList{QStringLiteral("log out and in again")}
        << QStringList{copy, QStringLiteral("usermod")};

    facts = refused();
    facts.installedRule = QStringLiteral("/etc/udev/rules.d/70-kvl-utility.rules");
    facts.groupExists = false;
    QTest::newRow("no group kvl") << facts
                                  << always + QStringList{QStringLiteral("groupadd --system kvl")}
                                  << QStringList{copy};
}

// The search is case-sensitive, so "Unplug" and "unplug" count as different words. The first
// phrase that fails ends the row, with the whole message printed for comparison.
void TestDeviceAccess::adviceFitsTheCase()
{
    QFETCH(DeviceAccessFacts, facts);
    QFETCH(QStringList, says);
    QFETCH(QStringList, never);
    const QString message = describeDeviceAccess(facts);
    for (const QString &words : says)
        QVERIFY2(message.contains(words),
                 qPrintable(words + QStringLiteral(" not in:\n") + message));
    for (const QString &words : never)
        QVERIFY2(!message.contains(words), qPrintable(words + QStringLiteral(" in:\n") + message));
}

// Gathers the facts twice from the same temporary folders, before and after the rule files exist.
// Passing the folders in keeps the result independent of any rule installed on the machine.
void TestDeviceAccess::gathersRuleAndReason()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir top(dir.path());
    for (const char *folder : {"usr", "etc", "here"})
        QVERIFY(top.mkdir(QString::fromLatin1(folder)));
    // The rule is later written to the last folder only, so finding it takes a search that goes on
    // past a folder without it.
    const QStringList folders{top.filePath(QStringLiteral("usr")),
                              top.filePath(QStringLiteral("etc"))};
    const QString rule = QString::fromLatin1(kUdevRuleName);
    const QString missingNode = top.filePath(QStringLiteral("hidraw9"));

    DeviceAccessFacts facts =
        gatherDeviceAccessFacts(missingNode, folders, top.filePath(QStringLiteral("here")));
    QCOMPARE(facts.installedRule, QString());
    QVERIFY(!facts.ruleInCurrentFolder);
    QCOMPARE(facts.node, missingNode);
    // Compared with strerror() rather than a fixed text, as the wording depends on the system and
    // its language.
    QCOMPARE(facts.reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
    QVERIFY(!facts.userName.isEmpty());

    for (const QString &path :
         {folders.last() + QLatin1Char('/') + rule, top.filePath(QStringLiteral("here/")) + rule}) {
        // An empty file is enough, since the checks below ask for the path and presence of the
        // rule, not its content.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    facts = gatherDeviceAccessFacts(missingNode, folders, top.filePath(QStringLiteral("here")));
    QCOMPARE(facts.installedRule, folders.last() + QLatin1Char('/') + rule);
    QVERIFY(facts.ruleInCurrentFolder);
}

void TestDeviceAccess::holdResultNamesNodeAndAdvisesNoMissingFile()
{
    // The tests run in the build folder, where no copy of the rule lies.
    QVERIFY(!QFile::exists(QString::fromLatin1(kUdevRuleName)));
    // Uses the default folders, so an installed rule on the machine may change the advice. The
    // checks below are therefore limited to the node, the group and the absent copy command.
    const QString message =
        Failure::denied(gatherDeviceAccessFacts(QStringLiteral("/dev/hidraw7"))).describe();
    QVERIFY2(message.contains(QLatin1String("/dev/hidraw7")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("group kvl")), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("cp 70-kvl-utility.rules")), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestDeviceAccess)
#include "tst_deviceaccess.moc"
