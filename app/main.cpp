#include "ui/KvlApplication.h"

#include "buildinfo/BuildValues.h"
#include "ui/Main.h"
#include "ui/QtUserPrompts.h"
#include "ui/about.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

int main(int argc, char *argv[])
{
    // Decided before the application object exists: that needs a display, and
    // --version and --help must work without one (a build script, a package
    // check, ssh).
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        const BuildValues &values = buildValues();
        std::printf("%s %s\n", values.productName, values.version);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("Usage: kvl-utility [WORD]\n"
                   "       kvl-utility --version\n"
                   "       kvl-utility --help\n"
                   "\n"
                   "Shows the Kavelo (KVL) moisture tester plugged in over USB in a window:\n"
                   "its stored files, its product slots, and files to send to it.\n"
                   "WORD, the service word, starts the window in Engineering Mode.\n"
                   "Qt's own options, such as -platform and -style, are also taken.\n"
                   "kvlctl does the same from the command line. See kvl-utility(1).\n",
                   stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    // The parameters as typed: QApplication removes its own options (-style
    // fusion) from argv, and the first parameter is the one the user gave.
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    KvlApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavelo (KVL) USB Utility"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kavelo (KVL) USB Utility"));
#ifdef KVL_DESKTOP_ID
    QGuiApplication::setDesktopFileName(QStringLiteral(KVL_DESKTOP_ID));
#endif
    QtUserPrompts prompts;
    app.setPrompts(&prompts);

    try {
        // A simulator bus directory stands in for the USB bus when one is named.
        const std::unique_ptr<HidBackend> backend = app.createBackend();

        TMainForm MainForm(backend.get(), &prompts, parameters);
        QObject::connect(&MainForm, &TMainForm::applicationTerminateRequested, &app,
                         &KvlApplication::Terminate);
        // Boxes shown before the window exists have no parent; afterwards they centre on it.
        prompts.setParentWidget(&MainForm);
        if (MainForm.terminateRequested())
            app.Terminate();
        MainForm.FormCreate(&MainForm);

        TAboutBox AboutBox(&MainForm);
        AboutBox.hide();
        MainForm.setAboutBox(&AboutBox);

        MainForm.show();
        app.run();
    } catch (const std::exception &e) {
        prompts.showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        prompts.showError(QString());
    }
    return 0;
}
