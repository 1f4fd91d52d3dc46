// The application object: exceptions from event handlers, and ending the
// program when asked before its event loop runs.
#include "app/backend/HidBackendChoice.h"
#include "tests/support/FormHarness.h"
#include "ui/KvlApplication.h"
#include "ui/about.h"

#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// Checks the application object on the one KvlApplication that main() makes before the test
// object. Each test reaches it through QCoreApplication::instance(), so the cast to KvlApplication
// relies on main() having built that type. Tests that expect a message box lend the application a
// local RecordingPrompts and take it back before they end. The tests that ask the program to end
// set a failsafe timer first, so that a loop which never ends fails the test instead of hanging
// it.
class Throwing : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("Cannot open file /nowhere/x.txt");
        return QObject::event(e);
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and all of them share one
// application object, so what one test leaves behind is there for the next.
class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void exceptionFromAnEventIsShownAndTheProgramGoesOn();
    void terminateBeforeTheLoopEndsItAtOnce();
    void aboutShowsTheSameBoxBesideTheWindow();
    void busFolderThatCannotServeIsSaidAtStart_data();
    void busFolderThatCannotServeIsSaidAtStart();
    // Last: it leaves the application asked to end.
    void terminateInsideABoxBeforeTheLoopStillEnds();
};

void TestApplication::exceptionFromAnEventIsShownAndTheProgramGoesOn()
{
    auto *app = static_cast<KvlApplication *>(QCoreApplication::instance());
    RecordingPrompts prompts;
    app->setPrompts(&prompts);
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Delivers the event at once, without a running loop. The exception has to be caught inside
    // the application's event delivery: if it came through this call, the test itself would be
    // thrown out of.
    QCoreApplication::sendPostedEvents(&target);
    QCOMPARE(prompts.texts(), QStringList{"Cannot open file /nowhere/x.txt"});
    QCOMPARE(prompts.boxes.first().kind, UserPrompts::Kind::Error);
    // A zero timer can only fire from a working event loop, so this shows that the exception did
    // not end event handling.
    bool ranAfter = false;
    QTimer::singleShot(0, [&] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
    // The recorder is a local and the application outlives it, so the pointer is taken back first.
    app->setPrompts(nullptr);
}

void TestApplication::terminateBeforeTheLoopEndsItAtOnce()
{
    auto *app = static_cast<KvlApplication *>(QCoreApplication::instance());
    app->Terminate();
    bool failsafe = false;
    // quit() also makes exec() return 0, so the return value cannot tell a working Terminate()
    // from this rescue. The flag can.
    QTimer::singleShot(5000, app, [&] {
        failsafe = true;
        QCoreApplication::quit();
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!failsafe);
}

void TestApplication::aboutShowsTheSameBoxBesideTheWindow()
{
    FormHarness h;
    h.plugTester();
    TMainForm *f = h.start();
    f->show();
    // The box is on the stack with the form as its parent. Declared after the harness, it is
    // destroyed first and leaves the form's child list, so the form does not delete it a second
    // time.
    TAboutBox box(f);
    f->setAboutBox(&box);
    QVERIFY(box.isHidden());
    view(f).About->trigger();
    QVERIFY(box.isVisible());
    QVERIFY(!box.isModal());
    const QString version = box.findChild<QLabel *>(QStringLiteral("Version"))->text();
    box.hide();
    view(f).About->trigger();
    // The second trigger finds the box already open. It must stay open, not toggle shut, and no
    // second box may appear among the form's children.
    view(f).About->trigger();
    QVERIFY(box.isVisible());
    QCOMPARE(f->findChildren<TAboutBox *>().size(), 1);
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("Version"))->text(), version);
    // The window keeps working beside it.
    view(f).LanguageRadioButton->setChecked(true);
    QCOMPARE(view(f).DataViewer->Line(1), QStringLiteral("English UK"));
}

void TestApplication::busFolderThatCannotServeIsSaidAtStart_data()
{
    QTest::addColumn<QString>("name"); // the bus, inside a fresh folder
    QTest::addColumn<QString>("box");  // %1: the bus folder; empty: no box
    QTest::newRow("a folder") << "bus"
                              << "";
    QTest::newRow("missing") << "no-bus"
                             << "The simulator bus folder %1 does not exist.";
    QTest::newRow("a file") << "file"
                            << "The simulator bus folder %1 cannot be used: it is not a folder.";
}

void TestApplication::busFolderThatCannotServeIsSaidAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, box);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bus")));
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString bus = dir.filePath(name);
    auto *app = static_cast<KvlApplication *>(QCoreApplication::instance());
    RecordingPrompts prompts;
    app->setPrompts(&prompts);
    // Set before chooseHidBackend() and removed after create(). No check stands between the two,
    // so a failing check cannot leave the variable set for a later test.
    qputenv("KVL_HID_BUS", QFile::encodeName(bus));
    const HidBackendChoice choice = chooseHidBackend();
    app->warnOfBackend(choice.failure);
    const std::unique_ptr<HidBackend> backend = choice.create();
    qunsetenv("KVL_HID_BUS");
    app->setPrompts(nullptr);
    // A backend is made in each row, the failing ones included: the warning does not stop the
    // program from starting.
    QVERIFY(backend);
    QCOMPARE(prompts.texts(), box.isEmpty() ? QStringList() : QStringList{box.arg(bus)});
    if (!box.isEmpty())
        QCOMPARE(prompts.boxes.first().kind, UserPrompts::Kind::Warning);
    // Nothing is made on disk for a bus that is not there.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"bus", "file"}));
}

void TestApplication::terminateInsideABoxBeforeTheLoopStillEnds()
{
    auto *app = static_cast<KvlApplication *>(QCoreApplication::instance());
    // The Engineering Mode box at start-up: its nested loop runs the posted
    // quit, which ends that loop and nothing else.
    QEventLoop box;
    // Terminate() is called from inside the nested loop. The second timer ends that loop after 100
    // ms if the quit has not done so already.
    QTimer::singleShot(0, &box, [app] { app->Terminate(); });
    QTimer::singleShot(100, &box, &QEventLoop::quit);
    box.exec();
    bool failsafe = false;
    QTimer::singleShot(3000, app, [&] {
        failsafe = true;
        QCoreApplication::quit();
    });
    // The nested loop has used up the quit by now, so run() has to act on the earlier request
    // itself; otherwise only the failsafe would end it.
    QCOMPARE(app->run(), 0);
    QVERIFY(!failsafe);
}

// Written out because the ready-made Qt Test macros build a plain Qt application object, and the
// tests need a KvlApplication.
int main(int argc, char *argv[])
{
    KvlApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
