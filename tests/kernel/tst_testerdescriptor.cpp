// The report descriptors kvl-tester-sim --uhid gives the kernel, read back by the utility's own
// descriptor parser: what the kernel exports in sysfs is what the utility sizes its reports by.
#include "hid/ReportDescriptor.h"
#include "sim/TesterDescriptor.h"

#include <QTest>

class TestTesterDescriptor : public QObject
{
    Q_OBJECT
private slots:
    void testerLengths_data();
    void testerLengths();
    void mouse();
};

void TestTesterDescriptor::testerLengths_data()
{
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<int>("outputLength");
    QTest::addColumn<bool>("numbered");
    // Lengths whose report counts need one and two data bytes, the largest /dev/uhid takes.
    QTest::newRow("numbered, short") << 64 << 33 << true;
    QTest::newRow("numbered, longest") << 4096 << 4096 << true;
    QTest::newRow("numbered, count just past one byte") << 129 << 130 << true;
    QTest::newRow("unnumbered, short") << 33 << 65 << false;
    QTest::newRow("unnumbered, longest") << 4096 << 4096 << false;
}

void TestTesterDescriptor::testerLengths()
{
    QFETCH(int, inputLength);
    QFETCH(int, outputLength);
    QFETCH(bool, numbered);
    const ReportDescriptorSummary summary = parseReportDescriptor(
        TesterDescriptor::tester(quint16(inputLength), quint16(outputLength), numbered));
    QCOMPARE(int(summary.caps.inputLength), inputLength);
    QCOMPARE(int(summary.caps.outputLength), outputLength);
    QCOMPARE(summary.usesReportIds, numbered);
}

void TestTesterDescriptor::mouse()
{
    const ReportDescriptorSummary summary = parseReportDescriptor(TesterDescriptor::mouse());
    QCOMPARE(int(summary.caps.inputLength), 5); // buttons, X, Y, wheel, and byte 0
    QCOMPARE(int(summary.caps.outputLength), 0);
    QVERIFY(!summary.usesReportIds);
}

QTEST_GUILESS_MAIN(TestTesterDescriptor)
#include "tst_testerdescriptor.moc"
