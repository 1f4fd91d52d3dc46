// kvlctl: the KVL tester from the command line, on the tester layer and
// without a window.
#include "app/kvlctl/Command.h"
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Console.h"
#include "app/kvlctl/Options.h"
#include "buildinfo/BuildValues.h"
#include "tester/HidBackendChoice.h"
#include "tester/TesterSession.h"

#include <QCoreApplication>

namespace {

// Every way out passes here: a result that did not reach standard output is a failure.
int finish(Console &console, ExitCode code)
{
    if (const QString problem = console.closeOutput(); !problem.isEmpty()) {
        console.error(problem);
        if (code == ExitCode::Done)
            code = ExitCode::Failed;
    }
    return int(code);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvlctl"));
    Console console;

    const ParsedOptions parsed = parseOptions(QCoreApplication::arguments());
    if (parsed.options.help) {
        console.write(helpText().toUtf8());
        return finish(console, ExitCode::Done);
    }
    if (parsed.options.version) {
        console.print(QStringLiteral("kvlctl (%1) %2")
                          .arg(QString::fromUtf8(buildValues().productName),
                               QString::fromUtf8(buildValues().version)));
        return finish(console, ExitCode::Done);
    }
    if (!parsed.error.isEmpty()) {
        console.error(parsed.error + QStringLiteral(" See kvlctl --help."));
        return finish(console, ExitCode::Usage);
    }

    // Every failure of a command comes here, with its exit code and its words.
    try {
        const HidBackendChoice choice = chooseHidBackend();
        if (!choice.problem.isEmpty())
            throw CommandFailure{ExitCode::Failed, choice.problem};
        const std::unique_ptr<HidBackend> backend = choice.create();
        TesterSession session(backend.get());
        CommandContext context(parsed.options, console, backend.get(), session);
        const ExitCode code = findCommand(parsed.options.command)->run(context);
        return finish(console, code);
    } catch (const CommandFailure &failure) {
        if (!failure.message.isEmpty())
            console.error(failure.message);
        return finish(console, failure.code);
    }
}
