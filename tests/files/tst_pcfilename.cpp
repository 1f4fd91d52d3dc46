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
