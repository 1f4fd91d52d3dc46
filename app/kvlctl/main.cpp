// kvlctl: the KVL tester from the command line, on the tester layer and
// without a window.
#include "app/backend/HidBackendChoice.h"
#include "app/kvlctl/Colours.h"
#include "app/kvlctl/Command.h"
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Console.h"
#include "app/kvlctl/Options.h"
#include "buildinfo/BuildValues.h"
#include "files/ProgramStart.h"
#include "tester/TesterSession.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {

// Says a failure and gives its exit code: in --json mode as one JSON object on
// standard error, so a script reads the failure as it reads the results.
ExitCode failWith(Console &console, const Options &options, bool json,
                  const CommandFailure &failure)
{
    if (json)
        console.errorJson(int(failure.code), exitCodeWord(failure.code), failure.message);
    else if (!failure.message.isEmpty())
        console.error(Colours(Colours::wanted(options.color, console.errorIsTerminal()))
                          .paint(Colours::Tint::Bad, failure.message));
    return failure.code;
}

// Every way out passes here: a result that did not reach standard output is a
// failure, exit status 1 whatever the command's own status was (a diff that
// differs included), since a script must not read a status from a lost result.
int finish(Console &console, ExitCode code)
{
    if (const QString problem = console.closeOutput(); !problem.isEmpty()) {
        console.error(problem);
        code = ExitCode::Failed;
    }
    return int(code);
}

} // namespace

int main(int argc, char *argv[])
{
    ProgramStart::prepare();
    Console console; // first: it sees the standard streams as the program was started with
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvlctl"));

    const QStringList arguments = QCoreApplication::arguments();
    const ParsedOptions parsed = parseOptions(arguments);
    const Options &options = parsed.options;
    if (options.version) {
        console.print(QStringLiteral("kvlctl (%1) %2")
                          .arg(QString::fromUtf8(buildValues().productName),
                               QString::fromUtf8(buildValues().version)));
        return finish(console, ExitCode::Done);
    }
    if (!parsed.error.isEmpty()) {
        // A command line that could not be read may still have asked for JSON.
        return finish(
            console,
            failWith(console, options, options.json || arguments.contains(QStringLiteral("--json")),
                     {ExitCode::Usage, parsed.error + QStringLiteral(" See kvlctl --help.")}));
    }
    if (options.help) {
        const Command *command = findCommand(options.command);
        console.write((command ? commandHelpText(*command) : helpText()).toUtf8());
        return finish(console, ExitCode::Done);
    }
    if (options.debug) // later rules, such as QT_LOGGING_RULES, still win
        QLoggingCategory::setFilterRules(QStringLiteral("kvl.*.debug=true"));

    // Every failure of a command comes here, with its exit code and its words.
    try {
        const HidBackendChoice choice = chooseHidBackend();
        if (choice.failure.failed())
            throw commandFailure(choice.failure);
        const std::unique_ptr<HidBackend> backend = choice.create();
        TesterSession session(backend.get());
        CommandContext context(options, console, backend.get(), session);
        return finish(console, findCommand(options.command)->run(context));
    } catch (const CommandFailure &failure) {
        return finish(console, failWith(console, options, options.json, failure));
    }
}
