/*
 * Checks how a serial number is turned into a folder name, in two ways. A table pins the exact
 * result for single cases, and a second test puts serials that are easily confused through the
 * same function and demands a different folder for each, compared without regard to case. That
 * second test also holds every result to a byte limit and to being one plain path element. The
 * tests share no state.
 */
#include "files/SerialFolderName.h"

#include <QDir>
#include <QSet>
#include <QTest>

class TestSerialFolderName : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void noTwoSerialsShareAFolder();
};

void TestSerialFolderName::names_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "KV-204871"
                           << "KV-204871";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("dot") << "."
                         << "%2E";
    // The first dot is escaped as a leading one and the second as a closing one; dots in between
    // stay, as the slash row shows.
    QTest::newRow("dot dot") << ".."
                             << "%2E%2E";
    QTest::newRow("leading dot") << ".git"
                                 << "%2E%67%69%74";
    QTest::newRow("slash") << "../../etc"
                           << "%2E.%2F..%2F%65%74%63";
    // The escape sign is itself escaped, to %25. Otherwise a serial spelled like an escape could
    // share a folder with the serial that produces it.
    QTest::newRow("percent") << "KV%41"
                             << "KV%2541";
    QTest::newRow("backslash and colon") << "A\\B:C"
                                         << "A%5CB%3AC";
    QTest::newRow("windows forbidden") << "A*?\"<>|"
                                       << "A%2A%3F%22%3C%3E%7C";
    QTest::newRow("control") << QStringLiteral("A\tB\x7f") << "A%09B%7F";
    // Lower-case letters become their hex codes, k as 6B and v as 76, so kv-1 and KV-1 stay apart
    // where file names ignore case.
    QTest::newRow("lower case") << "kv-1"
                                << "%6B%76-1";
    QTest::newRow("closing dot and space") << "KV. "
                                           << "KV.%20";
    // Escaping the first letter, C as 43, is enough to break up a name Windows reserves.
    QTest::newRow("device name") << "CON"
                                 << "%43ON";
    QTest::newRow("device name with extension") << "COM1.X"
                                                << "%43OM1.X";
    QTest::newRow("not a device name") << "CONSOLE"
                                       << "CONSOLE";
    // Escapes are made from UTF-8 bytes, so this one character gives two of them, C3 and A9.
    QTest::newRow("non-ASCII") << QStringLiteral("KV-\u00e9") << "KV-%C3%A9";
}

void TestSerialFolderName::names()
{
    QFETCH(QString, serial);
    QFETCH(QString, folder);
    QCOMPARE(serialFolderName(serial), folder);
}

// Upper and lower case, escapes written out, and long names that differ only at the end.
void TestSerialFolderName::noTwoSerialsShareAFolder()
{
    const QString longOne(400, QLatin1Char('K'));
    // Some entries are spelled like another's result: CON becomes %43ON, so the serial %43ON has
    // to become something else, %2543ON by the table's percent rule.
    const QStringList serials{"KV-1",
                              "kv-1",
                              "Kv-1",
                              "KV%2D1",
                              "KV-1.",
                              "KV-1%",
                              "KV-1%2E",
                              ".KV-1",
                              "%2EKV-1",
                              "CON",
                              "%43ON",
                              longOne,
                              longOne + 'A',
                              longOne + 'B',
                              "%%",
                              "a",
                              QString(500, QLatin1Char('a'))};
    // Holds lower-cased names, so two folders that differ only in case count as a clash.
    QSet<QString> folders;
    for (const QString &serial : serials) {
        const QString folder = serialFolderName(serial);
        QVERIFY2(!folders.contains(folder.toLower()), qPrintable(serial));
        folders.insert(folder.toLower());
        // The 400-letter serials can't fit unshortened, and cutting off their ends alone would
        // make all three the same.
        QVERIFY(folder.toUtf8().size() <= 220);
        QVERIFY(!folder.contains(QLatin1Char('/')) && !folder.startsWith(QLatin1Char('.')));
        // cleanPath would change the path if the name were a dot segment or brought in extra
        // slashes.
        QCOMPARE(QDir::cleanPath(QStringLiteral("repo/") + folder),
                 QStringLiteral("repo/") + folder);
    }
}

QTEST_APPLESS_MAIN(TestSerialFolderName)
#include "tst_serialfoldername.moc"
