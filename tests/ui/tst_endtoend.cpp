// The window against the real simulated tester program on a simulator bus.
#include "simbus/SimBusBackend.h"
#include "tester/TesterSession.h"
#include "tests/support/FormView.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestAccess.h"
#include "ui/Main.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void connectsReadsAndResetsOnUnplug();
};

void TestEndToEnd::connectsReadsAndResetsOnUnplug()
{
    QTemporaryDir bus;
    QVERIFY(bus.isValid());
    SimBusBackend backend(bus.path());
    RecordingPrompts prompts;
    TMainForm form(&backend, &prompts, {});
    form.FormCreate(&form);
    form.show();
    QCOMPARE(panelText(&form, 0), QStringLiteral(" KVL Not Connected"));

    // A mouse first, then the tester: the tester arrives while the window runs.
    QProcess mouse;
    mouse.start(QStringLiteral(KVL_TESTER_SIM_PATH),
                {QStringLiteral("--other-device"), bus.path()});
    QVERIFY(mouse.waitForStarted());
    QProcess tester;
    tester.start(QStringLiteral(KVL_TESTER_SIM_PATH), {bus.path()});
    QVERIFY(tester.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT(form.session().isHeld(), 10000);
    QCOMPARE(panelText(&form, 0), QStringLiteral(" KVL Connected"));
    QCOMPARE(view(&form).SerialNumberLabel->text(), QStringLiteral("KV-204871"));
    QCOMPARE(view(&form).ModelNumberLabel->text(), QStringLiteral("KVL-3"));
    QCOMPARE(panelText(&form, 2), QStringLiteral(" 4 of 10 Product files stored."));
    QVERIFY(view(&form).ProductRadioButton->isEnabled());

    // A read over the socket lands in the viewer.
    view(&form).LanguageRadioButton->setChecked(true);
    QCOMPARE(view(&form).DataViewer->Line(1), QStringLiteral("English UK"));

    // The mouse going away leaves the tester held.
    QVERIFY(TestAccess::endProgram(mouse));
    QTest::qWait(300);
    QVERIFY(form.session().isHeld());

    // Stopping the simulator unplugs the tester.
    QVERIFY(TestAccess::endProgram(tester));
    QTRY_VERIFY_WITH_TIMEOUT(!form.session().isHeld(), 10000);
    QCOMPARE(panelText(&form, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(view(&form).SerialNumberLabel->text().isEmpty());
    QCOMPARE(view(&form).DataViewer->LineCount(), 0);
    QVERIFY(!view(&form).ProductRadioButton->isEnabled());
    QVERIFY(prompts.boxes.isEmpty());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
