// The names kvlctl gives files read from the tester.
#include "files/PcFileName.h"

#include <QTest>

class TestPcFileName : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
};

void TestPcFileName::names_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("name");
    QTest::newRow("product: cut after the blank")
        << QStringList{"P", "12", "Wheat 14"} << 3 << "Wheat-slot3.txt";
    QTest::newRow("product without a blank")
        << QStringList{"P", "47", "Soybeans"} << 5 << "Product-slot5.txt";
    QTest::newRow("product without line 2") << QStringList{"P"} << 1 << "Product-slot1.txt";
    QTest::newRow("folder separators")
        << QStringList{"P", "1", "a/b\\c: x"} << 2 << "a_b_c_-slot2.txt";
    QTest::newRow("not hidden") << QStringList{"P", "1", "..x y"} << 2 << "_.x-slot2.txt";
    QTest::newRow("language") << QStringList{"L", "English UK"} << 0 << "English.txt";
    QTest::newRow("language already .txt") << QStringList{"L", "Dutch.TXT x"} << 0 << "Dutch.txt";
    QTest::newRow("language without a blank") << QStringList{"L", "Svenska"} << 0 << "Language.txt";
    QTest::newRow("fixed name, slot ignored")
        << QStringList{"N", "1.0"} << 4 << "Normalization.txt";
    QTest::newRow("no kind") << QStringList{"p", "1", "Oat x"} << 1 << "";
    // A name line the tester takes may be far longer than a file name can be:
    // the stem is cut to 100 bytes of UTF-8, the tail kept whole.
    QTest::newRow("long product name")
        << QStringList{"P", "1", QString(300, QLatin1Char('a')) + " 14"} << 127
        << QString(100, QLatin1Char('a')) + "-slot127.txt";
    QTest::newRow("long language name") << QStringList{"L", QString(300, QLatin1Char('b')) + " UK"}
                                        << 0 << QString(100, QLatin1Char('b')) + ".txt";
    QTest::newRow("cut counts UTF-8 bytes")
        << QStringList{"P", "1", QString(300, QChar(0x0394)) + " x"} << 2
        << QString(50, QChar(0x0394)) + "-slot2.txt";
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two UTF-16 units
    QTest::newRow("cut never splits a character")
        << QStringList{"P", "1", "a" + smile.repeated(40) + " x"} << 3
        << "a" + smile.repeated(24) + "-slot3.txt";
}

void TestPcFileName::names()
{
    QFETCH(QStringList, lines);
    QFETCH(int, slot);
    QFETCH(QString, name);
    QCOMPARE(pcFileName(lines, slot), name);
}

QTEST_MAIN(TestPcFileName)
#include "tst_pcfilename.moc"
