// The names kvlctl gives files read from the tester, and folders after serial numbers.
#include "files/PcFileName.h"
#include "files/SerialFolderName.h"

#include <QDir>

#include <QTest>

// Each test here takes its input from a table: Qt Test runs the _data slot of the same name first,
// then calls the test once per row. The first table gives the lines of a file and a slot to
// pcFileName, whose result must match exactly. The second gives a serial number to
// serialFolderName and also turns the folder name back with serialFromFolderName. The two differ
// in kind: file names may lose characters of the text they come from, while folder names must be
// reversible, so there unsuitable characters are coded and not dropped.
class TestPcFileName : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void serialFolders_data();
    void serialFolders();
};

void TestPcFileName::names_data()
{
    // The first entry of lines is the kind letter, and an empty name stands for no name. Each row
    // must stream its values in this column order and with these exact types.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("name");
    // A product keeps its letters and digits, decoded, each other run a "-".
    QTest::newRow("product: letters and digits")
        << QStringList{"P", "12", "Wheat 14"} << 3 << "Wheat-14-slot3.txt";
    QTest::newRow("product: digits kept")
        << QStringList{"P", "12", "Grain 001"} << 1 << "Grain-001-slot1.txt";
    // The three escapes become the letters ΔΩΣ, which count as letters though they are not ASCII,
    // so just the blank turns into a dash.
    QTest::newRow("product: escapes decoded") << QStringList{"P", "12", "$A$G$E Barley"} << 2
                                              << QString::fromUtf8("ΔΩΣ-Barley-slot2.txt");
    QTest::newRow("product: unknown escape dropped")
        << QStringList{"P", "12", "$% Oat"} << 2 << "Oat-slot2.txt";
    QTest::newRow("product without a blank")
        << QStringList{"P", "47", "Soybeans"} << 5 << "Soybeans-slot5.txt";
    QTest::newRow("product without a letter")
        << QStringList{"P", "47", "-- . --"} << 5 << "Product-slot5.txt";
    QTest::newRow("product without line 2") << QStringList{"P"} << 1 << "Product-slot1.txt";
    // The run ": " gives a single dash, and the runs at either end give none: a, b, c and x are
    // left.
    QTest::newRow("product: separators, dots, trailing blank and dot")
        << QStringList{"P", "1", "..a/b\\c: x*?\"<>|. "} << 2 << "a-b-c-x-slot2.txt";
    // Windows reserves CON even with an extension, but the slot tail makes the stem CON-slot2,
    // which is an ordinary name.
    QTest::newRow("product: a device name stays a file")
        << QStringList{"P", "1", "CON"} << 2 << "CON-slot2.txt";
    // A language is named by the text before the first blank. Here each bad character gets its own
    // "_", unlike a product's runs, which shrink to one dash.
    QTest::newRow("language: control characters")
        << QStringList{"L", QStringLiteral("a\x01\x7f ")} << 0 << "a__.txt";
    QTest::newRow("language: Windows device name") << QStringList{"L", "nul x"} << 0 << "nul_.txt";
    QTest::newRow("language: not hidden") << QStringList{"L", "..x y"} << 0 << "_.x.txt";
    QTest::newRow("language") << QStringList{"L", "English UK"} << 0 << "English.txt";
    // An extension already there, in any letter case, is replaced, so the result is not
    // Dutch.TXT.txt.
    QTest::newRow("language already .txt") << QStringList{"L", "Dutch.TXT x"} << 0 << "Dutch.txt";
    // Without a blank the whole line is passed over for a fixed name, where a product such as
    // Soybeans keeps its own.
    QTest::newRow("language without a blank") << QStringList{"L", "Svenska"} << 0 << "Language.txt";
    QTest::newRow("fixed name, slot ignored")
        << QStringList{"N", "1.0"} << 4 << "Normalization.txt";
    // The kind letter is case sensitive: "p" is no kind, and the result is empty.
    QTest::newRow("no kind") << QStringList{"p", "1", "Oat x"} << 1 << "";
    // A name line the tester takes may be far longer than a file name can be:
    // the stem is cut to 100 bytes of UTF-8, the tail kept whole.
    QTest::newRow("long product name")
        << QStringList{"P", "1", QString(300, QLatin1Char('a')) + " 14"} << 127
        << QString(100, QLatin1Char('a')) + "-slot127.txt";
    // The 99 letters and the dash after them fill the 100 bytes exactly. That dash goes, or the
    // name would read "--slot1".
    QTest::newRow("cut never leaves a dash")
        << QStringList{"P", "1", QString(99, QLatin1Char('a')) + " 14"} << 1
        << QString(99, QLatin1Char('a')) + "-slot1.txt";
    QTest::newRow("long language name") << QStringList{"L", QString(300, QLatin1Char('b')) + " UK"}
                                        << 0 << QString(100, QLatin1Char('b')) + ".txt";
    // Each Δ takes two bytes in UTF-8, so 50 of them fill the 100.
    QTest::newRow("cut counts UTF-8 bytes") << QStringList{"L", QString(300, QChar(0x0394)) + " x"}
                                            << 0 << QString(50, QChar(0x0394)) + ".txt";
    QTest::newRow("cut counts UTF-8 bytes of a decoded product")
        << QStringList{"P", "1", QStringLiteral("$A").repeated(300)} << 2
        << QString(50, QChar(0x0394)) + "-slot2.txt";
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two UTF-16 units
    // The "a" and 24 smiles make 1 + 24 * 4 = 97 bytes. One more would need 101, so the stem stops
    // short of the limit.
    QTest::newRow("cut never splits a character")
        << QStringList{"L", "a" + smile.repeated(40) + " x"} << 0
        << "a" + smile.repeated(24) + ".txt";
}

void TestPcFileName::names()
{
    QFETCH(QStringList, lines);
    QFETCH(int, slot);
    QFETCH(QString, name);
    QCOMPARE(pcFileName(lines, slot), name);
}

void TestPcFileName::serialFolders_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "KV-204871"
                           << "KV-204871";
    QTest::newRow("not ASCII, kept")
        << QString::fromUtf8("Feuchte-\u00fc") << QString::fromUtf8("Feuchte-\u00fc");
    // The "%n" here is no hex code, so this name cannot be mistaken for a coded serial number.
    QTest::newRow("empty") << ""
                           << "%no-serial-number";
    QTest::newRow("the empty one's name") << "%no-serial-number"
                                          << "%25no-serial-number";
    QTest::newRow("dot") << "."
                         << "%2E";
    // The first dot is coded because it leads, the second because it trails. In "../x" below, the
    // second is neither and stays.
    QTest::newRow("dot dot") << ".."
                             << "%2E%2E";
    QTest::newRow("hidden") << ".kv"
                            << "%2Ekv";
    QTest::newRow("up and out") << "../x"
                                << "%2E.%2Fx";
    QTest::newRow("slash") << "a/b"
                           << "a%2Fb";
    // Were "%" left as it is, this serial number would share the folder of "a/b" above.
    QTest::newRow("percent itself") << "a%2Fb"
                                    << "a%252Fb";
    QTest::newRow("control characters") << QStringLiteral("a\nb\x7f") + QChar(0) << "a%0Ab%7F%00";
    QTest::newRow("forbidden on Windows") << "a\\b:c*d?e\"f<g>h|i"
                                          << "a%5Cb%3Ac%2Ad%3Fe%22f%3Cg%3Eh%7Ci";
    // Windows drops dots and blanks at the end of a name, so "KV-1." and "KV-1" would meet in one
    // folder.
    QTest::newRow("trailing dot") << "KV-1."
                                  << "KV-1%2E";
    QTest::newRow("trailing blank") << "KV-1 "
                                    << "KV-1%20";
    QTest::newRow("device name") << "CON"
                                 << "CO%4E";
    // The last character before the extension is coded, here "1" as %31, which is enough to break
    // up the device name.
    QTest::newRow("device name with extension") << "com1.x"
                                                << "com%31.x";
    QTest::newRow("longer than a device name") << "CONSOLE"
                                               << "CONSOLE";
}

// The name is the expected one, a single plain entry of the folder, and gives
// the serial number back: two serial numbers never share a folder.
void TestPcFileName::serialFolders()
{
    QFETCH(QString, serial);
    QFETCH(QString, folder);
    const QString name = serialFolderName(serial);
    QCOMPARE(name, folder);
    QCOMPARE(serialFromFolderName(name), serial);
    const QString base = QStringLiteral("/backups");
    // A name of "." or ".." would be resolved away here and change the path.
    QCOMPARE(QDir::cleanPath(base + QLatin1Char('/') + name), base + QLatin1Char('/') + name);
    QVERIFY(!name.startsWith(QLatin1Char('.')));
}

QTEST_MAIN(TestPcFileName)
#include "tst_pcfilename.moc"
