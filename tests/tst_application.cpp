// The application object: exceptions from event handlers, and ending the
// program when asked before its event loop runs.
#include "RecordingPrompts.h"
#include "app/KvlApplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// Throws only for QEvent::User, so any other event Qt delivers to the object still gets QObject's
// own handling.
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

class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void exceptionFromAnEventIsShownAndTheProgramGoesOn();
    void terminateBeforeTheLoopEndsItAtOnce();
};

void TestApplication::exceptionFromAnEventIsShownAndTheProgramGoesOn()
{
    auto *app = static_cast<KvlApplication *>(QCoreApplication::instance());
    RecordingPrompts prompts;
    app->setPrompts(&prompts);
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Delivers the event at once through the application object, so an exception not caught there
    // would leave this function here.
    QCoreApplication::sendPostedEvents(&target);
    QCOMPARE(prompts.texts(), QStringList{"Cannot open file /nowhere/x.txt"});
    QCOMPARE(prompts.boxes.first().kind, UserPrompts::Kind::Error);
    // The timer fires only if events are still processed after the exception.
    bool ranAfter = false;
    QTimer::singleShot(0, [&] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
    // The prompts object dies with this function while the application lives on, so the pointer is
    // cleared first.
    app->setPrompts(nullptr);
}

void TestApplication::terminateBeforeTheLoopEndsItAtOnce()
{
    auto *app = static_cast<KvlApplication *>(QCoreApplication::instance());
    app->Terminate();
    bool failsafe = false;
    // Ends a loop that ignored the earlier request after 5 seconds, so that case shows as a failed
    // check and not as a hang.
    QTimer::singleShot(5000, app, [&] {
        failsafe = true;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!failsafe);
}

int main(int argc, char *argv[])
{
    // The tests cast QCoreApplication::instance() to this type, so the object must exist before
    // qExec() runs them.
    KvlApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
