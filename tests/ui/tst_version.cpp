// kvl-utility --version and --help: the build's name and version, or the synopsis, with no
// window and no display.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Runs the built program as a child process and judges it by its output and exit code. The
// program's path and the expected name and version come in as macros from the build.
class TestVersion : public QObject
{
    Q_OBJECT
private slots:
    void printsBuildValuesWithoutDisplay();
    void helpPrintsSynopsisWithoutDisplay_data();
    void helpPrintsSynopsisWithoutDisplay();
    void readOnlyAsFirstParameter();
};

namespace {

// No display of any kind: building the application object would fail here.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a platform such as offscreen, set for the test run, would let a
    // window start without a display and hide the mistake.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

void TestVersion::printsBuildValuesWithoutDisplay()
{
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(KVL_UTILITY_PATH), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(10000));
    // The exit code means something only after a normal exit, so the status is checked first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    QCOMPARE(program.exitCode(), 0);
    // The macros are string literals joined by the compiler, and the whole output must match, with
    // one line break at the end.
    QCOMPARE(program.readAllStandardOutput(),
             QByteArray(KVL_EXPECTED_PRODUCT_NAME " " KVL_EXPECTED_VERSION "\n"));
}

void TestVersion::helpPrintsSynopsisWithoutDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << QStringLiteral("--help");
    QTest::newRow("-h") << QStringLiteral("-h");
}

void TestVersion::helpPrintsSynopsisWithoutDisplay()
{
    QFETCH(QString, option);
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(KVL_UTILITY_PATH), {option});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    QCOMPARE(program.exitCode(), 0);
    const QByteArray help = program.readAllStandardOutput();
    // On failure the full help text is printed as the message.
    QVERIFY2(help.startsWith("Usage: kvl-utility "), help.constData());
    for (const char *named : {"--help", "--version", "WORD"})
        QVERIFY2(help.contains(named), named);
}

void TestVersion::readOnlyAsFirstParameter()
{
    // After another parameter it is no request: the window starts (on an empty
    // simulator bus) and stays until it is closed.
    QTemporaryDir bus;
    QVERIFY(bus.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Unlike the other tests, this one needs the window to start, so it names a platform that
    // works without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KVL_UTILITY_PATH),
                  {QStringLiteral("somethingelse"), QStringLiteral("--version")});
    QVERIFY(program.waitForStarted(10000));
    // Here a timeout is the success: still running after 1.5 seconds means that the option was not
    // acted on.
    QVERIFY(!program.waitForFinished(1500));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    program.kill();
    // The killed process is waited for, so that it has ended before the QProcess and the bus
    // folder are destroyed. Its exit status is not checked, since a kill is no normal exit.
    QVERIFY(program.waitForFinished(10000));
}

// The test itself runs without a GUI application, so it needs no display either.
QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
