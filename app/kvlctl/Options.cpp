#include "app/kvlctl/Options.h"

#include "app/kvlctl/Command.h"

#include <QCommandLineParser>

namespace {

constexpr int kHelpColumn = 26;

// "  synopsis   help", the help starting in one column and going on below it.
QString helpEntry(const QString &synopsis, const QStringList &help)
{
    QString text = QStringLiteral("  ") + synopsis;
    const QString indent(kHelpColumn, QLatin1Char(' '));
    for (int i = 0; i < help.size(); ++i) {
        if (i == 0 && text.size() < kHelpColumn - 1)
            text += QString(kHelpColumn - text.size(), QLatin1Char(' ')) + help.at(i);
        else
            text += QLatin1Char('\n') + indent + help.at(i);
    }
    return text + QLatin1Char('\n');
}

QCommandLineOption parserOption(const OptionSpec &spec)
{
    QStringList names{spec.name};
    if (!spec.shortName.isEmpty())
        names.prepend(spec.shortName);
    return spec.valueName.isEmpty() ? QCommandLineOption(names)
                                    : QCommandLineOption(names, QString(), spec.valueName);
}

} // namespace

QString helpText()
{
    QString text = QStringLiteral(
        "Usage: kvlctl COMMAND [ARGUMENT] [OPTIONS]\n"
        "\n"
        "Reads and writes the stored files of a Kavelo (KVL) moisture tester over USB.\n"
        "Product slots are numbered from 1, as the tester counts them.\n"
        "\n"
        "Commands:\n");
    for (const Command &command : commands())
        text += helpEntry(command.synopsis, command.help);
    text += QStringLiteral("\nOptions:\n");
    for (const OptionSpec &option : optionSpecs())
        text += helpEntry(option.synopsis, option.help);
    text += QStringLiteral(
        "\n"
        "Environment: KVL_HID_BUS names a simulator bus folder instead of USB.\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 usage, 3 no tester, 4 tester in use by another\n"
        "program, 5 the tester and the folder differ (diff, sync).\n");
    return text;
}

ParsedOptions parseOptions(const QStringList &arguments)
{
    ParsedOptions result;
    Options &o = result.options;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec &spec : optionSpecs())
        parser.addOption(parserOption(spec));
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    o.help = parser.isSet(QStringLiteral("help"));
    o.version = parser.isSet(QStringLiteral("version"));
    if (o.help || o.version)
        return result;

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        result.error = QStringLiteral("No command given.");
        return result;
    }
    o.command = positional.takeFirst();
    const Command *command = findCommand(o.command);
    if (!command) {
        result.error = QStringLiteral("Unknown command \"%1\".").arg(o.command);
        return result;
    }
    int wanted = command->argument.isEmpty() ? 0 : 1;
    // backup --history REPO names no DIR; history REPO may name one SERIAL.
    if (o.command == QLatin1String("backup") && parser.isSet(QStringLiteral("history")))
        wanted = 0;
    if (o.command == QLatin1String("history") && positional.size() == 2)
        o.serial = positional.takeLast();
    if (positional.size() != wanted) {
        result.error = wanted ? QStringLiteral("\"%1\" needs %2.").arg(o.command, command->argument)
                              : QStringLiteral("\"%1\" takes no argument \"%2\".")
                                    .arg(o.command, positional.constFirst());
        return result;
    }
    o.argument = positional.value(0);

    // An option a command does not use is a mistake worth saying, not ignoring.
    for (const QString &name : parser.optionNames()) {
        QString longName = name;
        for (const OptionSpec &spec : optionSpecs()) {
            if (spec.shortName == name)
                longName = spec.name;
        }
        if (longName != QLatin1String("json") && longName != QLatin1String("device") &&
            !command->options.contains(longName)) {
            result.error = QStringLiteral("\"%1\" does not take the option %2%3.")
                               .arg(o.command, QLatin1String(name.size() == 1 ? "-" : "--"), name);
            return result;
        }
    }
    for (const QString &name : command->required) {
        if (!parser.isSet(name)) {
            const auto spec = std::find_if(optionSpecs().cbegin(), optionSpecs().cend(),
                                           [&name](const OptionSpec &s) { return s.name == name; });
            result.error =
                QStringLiteral("\"%1\" needs --%2 %3.").arg(o.command, name, spec->valueName);
            return result;
        }
    }

    if (parser.isSet(QStringLiteral("slot"))) {
        bool ok = false;
        o.slot = parser.value(QStringLiteral("slot")).toInt(&ok);
        if (!ok || o.slot < 1 || o.slot > 127) {
            result.error = QStringLiteral("--slot must be a slot number from 1 to 127.");
            return result;
        }
    }
    o.output = parser.value(QStringLiteral("o"));
    o.devicePath = parser.value(QStringLiteral("device"));
    o.backupTo = parser.value(QStringLiteral("backup-to"));
    o.syncFrom = parser.value(QStringLiteral("sync"));
    o.history = parser.value(QStringLiteral("history"));
    o.reference = parser.value(QStringLiteral("reference"));
    o.staleDays = parser.value(QStringLiteral("stale"));
    o.engineering = parser.isSet(QStringLiteral("engineering"));
    o.yes = parser.isSet(QStringLiteral("yes"));
    o.json = parser.isSet(QStringLiteral("json"));
    o.replaceProducts = parser.isSet(QStringLiteral("replace-products"));
    o.anyTester = parser.isSet(QStringLiteral("any-tester"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    o.prune = parser.isSet(QStringLiteral("prune"));
    o.dryRun = parser.isSet(QStringLiteral("dry-run"));
    o.once = parser.isSet(QStringLiteral("once"));
    if (o.command == QLatin1String("watch") && o.backupTo.isEmpty() && o.syncFrom.isEmpty())
        result.error = QStringLiteral("\"watch\" needs --backup-to DIR, --sync REF or both.");
    return result;
}
