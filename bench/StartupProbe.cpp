// Starts a window and ends at its first frame: the utility's own window, or a
// bare QMainWindow of the same size built with the same flags, to compare with,
// or the utility's forms alone, without its code.
// The bare window shows one line of text: any window with text pays for the
// system's font set-up, and that cost is not the utility's.
//
// It prints the monotonic clock once its first frame is out, for the caller to
// subtract the moment it started the probe, and its peak memory.
#include "bench/ProcessProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>

#ifdef KVL_PROBE_UTILITY
#include "simbus/SimBusBackend.h"
#include "ui/KvlApplication.h"
#include "ui/Main.h"
#include "ui/QtUserPrompts.h"
#include "ui/about.h"
#elif defined(KVL_PROBE_FORM)
#include "bench/FormsAlone.h"
#endif

namespace {

// Quits once the window has painted for the first time.
class FirstFrame : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // The window paints all its widgets and flushes them in one go; the
            // next turn of the event loop comes after that frame is out.
            QTimer::singleShot(0, qApp, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first-frame-ns: %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    FirstFrame firstFrame;
#ifdef KVL_PROBE_UTILITY
    QStringList parameters;
    KvlApplication app(argc, argv);
    QtUserPrompts prompts;
    app.setPrompts(&prompts);
    SimBusBackend backend(qEnvironmentVariable("KVL_HID_BUS"));
    TMainForm window(&backend, &prompts, parameters);
    prompts.setParentWidget(&window);
    window.FormCreate(&window);
    TAboutBox about(&window);
    about.hide();
    window.setAboutBox(&about);
#elif defined(KVL_PROBE_FORM)
    QApplication app(argc, argv);
    QMainWindow window;
    setUpFormsAlone(&window);
#else
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(594, 456);
    window.setCentralWidget(new QLabel(QStringLiteral("Kavelo (KVL) USB Utility")));
#endif
    app.installEventFilter(&firstFrame);
    window.show();
    const int result = app.exec();
    // Peak memory as the system counted it for this process alone.
    ProcessFigures figures;
    if (ProcessProbe::figuresOf(QCoreApplication::applicationPid(), &figures))
        std::printf("VmHWM: %.0f kB\n", figures.peakKiB);
    return result;
}
