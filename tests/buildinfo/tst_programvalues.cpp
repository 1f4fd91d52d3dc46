#include "buildinfo/BuildValues.h"
#include "buildinfo/ProgramValues.h"

#include <QtTest>

// The values the running program carries are the build's own. On Windows they
// make the trip through the program file's version resource: the resource script,
// its code page (the copyright's sign is not ASCII) and the version service.
class TestProgramValues : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheBuild()
    {
        const BuildValues &built = buildValues();
        const ProgramValues program = readProgramValues();
        QCOMPARE(QString::fromStdString(program.productName), QString::fromUtf8(built.productName));
        QCOMPARE(QString::fromStdString(program.version), QString::fromUtf8(built.version));
        QCOMPARE(QString::fromStdString(program.copyright), QString::fromUtf8(built.copyright));
        QCOMPARE(QString::fromStdString(program.companyName), QString::fromUtf8(built.companyName));
        QCOMPARE(QString::fromStdString(program.comments), QString::fromUtf8(built.comments));
        // The About box's view points at the same texts.
        const BuildValues view = program.view();
        QCOMPARE(QString::fromUtf8(view.copyright), QString::fromUtf8(built.copyright));
        QVERIFY(!QString::fromUtf8(view.productName).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProgramValues)
#include "tst_programvalues.moc"
