// kvlctl: the KVL tester from the command line, on the same library as the
// window and without one.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/Console.h"
#include "app/kvlctl/Options.h"
#include "tester/HidBackendChoice.h"
#include "tester/TesterSession.h"

#include <QCoreApplication>
#include <QHash>

#include <functional>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvlctl"));
    Console console;

    const ParsedOptions parsed = parseOptions(QCoreApplication::arguments());
    if (parsed.options.help) {
        console.write(helpText().toUtf8());
        return Done;
    }
    if (!parsed.error.isEmpty()) {
        console.error(parsed.error + QStringLiteral(" See kvlctl --help."));
        return Usage;
    }

    const QHash<QString, std::function<int(CommandContext &)>> commands{
        {QStringLiteral("devices"), runDevices}, {QStringLiteral("info"), runInfo},
        {QStringLiteral("slots"), runSlots},     {QStringLiteral("read"), runRead},
        {QStringLiteral("send"), runSend},       {QStringLiteral("delete"), runDelete},
        {QStringLiteral("backup"), runBackup},   {QStringLiteral("restore"), runRestore},
    };
    const HidBackendChoice choice = chooseHidBackend();
    if (!choice.problem.isEmpty()) {
        console.error(choice.problem);
        return Failed;
    }
    const std::unique_ptr<HidBackend> backend = choice.create();
    TesterSession session(backend.get());
    CommandContext context(parsed.options, console, session);
    return commands.value(parsed.options.command)(context);
}
