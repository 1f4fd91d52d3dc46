#include "ui/KvlApplication.h"

#include "app/StandardOutput.h"
#include "app/backend/HidBackendChoice.h"
#include "buildinfo/BuildValues.h"
#include "buildinfo/ProgramValues.h"
#include "files/ProgramStart.h"
#include "ui/Main.h"
#include "ui/QtUserPrompts.h"
#include "ui/about.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// What --help prints. The manual page is made from it (packaging/man), so its shape is the
// one help2troff.awk reads: a synopsis, paragraphs, and two-space entries under headings.
constexpr const char kHelp[] =
    "Usage: kvl-utility [WORD] [-platform NAME] [-style NAME]\n"
    "       kvl-utility --help|-h|--version\n"
    "\n"
    "Shows the Kavelo (KVL) hand-held moisture tester that is plugged in over USB\n"
    "(its serial number and model), reads the tester's stored files into a\n"
    "read-only viewer, lists its product slots, deletes product files, saves the\n"
    "viewed file on the PC and sends product and language files from the PC to the\n"
    "tester.\n"
    "\n"
    "The window follows the USB bus: it connects to a tester when one is plugged in\n"
    "and says when it is unplugged. One program at a time talks to a tester; a\n"
    "second one is told that the KVL is in use by another program. kvlctl does the\n"
    "same from the command line.\n"
    "\n"
    "Options:\n"
    "  -h, --help        Print this help and exit, without opening a window.\n"
    "  --version         Print the program's name and version and exit, without\n"
    "                    opening a window.\n"
    "  WORD              The service word this build was made with starts the\n"
    "                    window in Engineering Mode: the key file can be read, and\n"
    "                    normalization and key files can be sent. Capitals do not\n"
    "                    matter. Any other word is ignored.\n"
    "\n"
    "--help, -h and --version are read only as the first option. Qt's own options,\n"
    "such as -platform and -style, are also taken.\n";

// Prints and reports whether standard output took it all.
int printAndExit(const char *text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Decided before the application object exists: that needs a display, and
    // --version and --help must work without one (a build script, a package check, ssh).
    ProgramStart::prepare();
    StandardOutput::carryBytesAsWritten();
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        const BuildValues &values = buildValues();
        std::printf("%s %s\n", values.productName, values.version);
        return printAndExit("");
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return printAndExit(kHelp);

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
        const HidBackendChoice choice = chooseHidBackend();
        app.warnOfBackend(choice.failure);
        const std::unique_ptr<HidBackend> backend = choice.create();

        TMainForm MainForm(backend.get(), &prompts, parameters);
        QObject::connect(&MainForm, &TMainForm::applicationTerminateRequested, &app,
                         &KvlApplication::Terminate);
        // Boxes shown before the window exists have no parent; afterwards they centre on it.
        prompts.setParentWidget(&MainForm);
        if (MainForm.terminateRequested())
            app.Terminate();
        MainForm.FormCreate(&MainForm);

        // On Windows from the program file's version resource, as the system shows them.
        const ProgramValues program = readProgramValues();
        TAboutBox AboutBox(&MainForm, program.view());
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
