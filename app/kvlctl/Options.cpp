/*
 * Turns the command line into Options and writes the help texts, both from one table of option
 * specs. Parsing hands the table to QCommandLineParser, finds the command, checks its argument and
 * options against the command table, and only then lets each spec's bind store its value. The help
 * functions walk the same table and wrap its paragraphs to fixed columns. One shared test decides
 * which options a command takes, so a command's help lists the options that parsing accepts for
 * it. Problems come back as text in the result, and nothing is printed here.
 */
#include "app/kvlctl/Options.h"

#include "app/kvlctl/Command.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

// With a width of 80 this leaves 54 characters for the help text beside a synopsis.
constexpr int kHelpColumn = 26;
constexpr int kHelpWidth = 80;

// A help text is one paragraph, wrapped where it is shown.
QStringList paragraph(const char *text)
{
    // The line breaks in the table only keep the source narrow; as spaces they let wrapped()
    // choose its own. The result is a list of one entry because helpEntry takes a list of
    // paragraphs.
    return {QString::fromUtf8(text).replace(QLatin1Char('\n'), QLatin1Char(' '))};
}

// Binders for the usual shapes: a flag that is set, a value that is kept.
std::function<QString(Options &, const QString &)> flag(bool Options::*member)
{
    // The member pointer is captured by value, so the binder can outlive this call and sit in the
    // static table. An empty string returned from a binder means that nothing is wrong.
    return [member](Options &options, const QString &) {
        options.*member = true;
        return QString();
    };
}

// Stores the value unchecked. What needs a closer look, such as the number of -n, is left to the
// command that uses it.
std::function<QString(Options &, const QString &)> text(QString Options::*member)
{
    return [member](Options &options, const QString &value) {
        options.*member = value;
        return QString();
    };
}

} // namespace

const QList<OptionSpec> &optionSpecs()
{
    // Built once, on the first call, and never changed, so the pointers findOption hands out stay
    // valid. The order here is the order of the help and also the order in which parseOptions
    // binds the values.
    static const QList<OptionSpec> table{
        {.name = QStringLiteral("slot"),
         .valueName = QStringLiteral("N"),
         .help = paragraph("Product slot, from 1 (read, delete)."),
         .bind =
             [](Options &options, const QString &value) {
                 bool ok = false;
                 // Text that is no number gives 0 with ok false. A typed 0 is refused as well,
                 // since 0 in Options means that no slot was given. The value is stored before it
                 // is checked, so slot may hold 256 when the error is returned.
                 options.slot = value.toInt(&ok);
                 return ok && options.slot >= 1 && options.slot <= 255
                            ? QString()
                            : QStringLiteral("--slot must be a slot number from 1 to 255.");
             }},
        {.name = QStringLiteral("output"),
         .shortName = QStringLiteral("o"),
         .valueName = QStringLiteral("FILE|DIR/"),
         .help = paragraph("Where read and report write; \"-\" is standard output."),
         .bind = text(&Options::output)},
        {.name = QStringLiteral("engineering"),
         .help = paragraph("Allow key and normalization files."),
         .bind = flag(&Options::engineering)},
        {.name = QStringLiteral("yes"),
         .shortName = QStringLiteral("y"),
         .help = paragraph("Do not ask before send, delete, restore and sync, nor\n"
                           "before read -o replaces a file. Without it they ask on a\n"
                           "terminal and refuse when standard input is not one."),
         .bind = flag(&Options::yes)},
        {.name = QStringLiteral("replace-products"),
         .help = paragraph("restore: the tester keeps only the backup's products.\n"
                           "Its other products are deleted one at a time, each just\n"
                           "before a send that needs its slot, the rest at the end."),
         .bind = flag(&Options::replaceProducts)},
        {.name = QStringLiteral("any-tester"),
         .help = paragraph("restore: accept a backup of another serial number. Only\n"
                           "products and the language file go: a tester's key and\n"
                           "normalization files are its own."),
         .bind = flag(&Options::anyTester)},
        {.name = QStringLiteral("verbose"),
         .help = paragraph("diff: show the differing lines as a unified diff."),
         .bind = flag(&Options::verbose)},
        {.name = QStringLiteral("prune"),
         .help = paragraph("sync, watch: also delete products not in DIR (REF), and\n"
                           "duplicates."),
         .bind = flag(&Options::prune)},
        {.name = QStringLiteral("dry-run"),
         .help = paragraph("sync: print the plan and write nothing."),
         .bind = flag(&Options::dryRun)},
        {.name = QStringLiteral("backup-to"),
         .valueName = QStringLiteral("DIR"),
         .help = paragraph("watch: back every tester up below DIR."),
         .bind = text(&Options::backupTo)},
        {.name = QStringLiteral("sync"),
         .valueName = QStringLiteral("REF"),
         .help = paragraph("watch: sync every tester to the folder REF."),
         .bind = text(&Options::syncFrom)},
        {.name = QStringLiteral("history"),
         .valueName = QStringLiteral("REPO"),
         .help = paragraph("backup, watch, report, restore: the git history REPO;\n"
                           "station init: the URL of the shared history."),
         .bind = text(&Options::history)},
        {.name = QStringLiteral("name"),
         .valueName = QStringLiteral("NAME"),
         .help = paragraph("station init: the station's name in the shared history."),
         .bind = text(&Options::stationName)},
        {.name = QStringLiteral("at"),
         .valueName = QStringLiteral("COMMIT|DATE"),
         .help = paragraph("restore --history: the tester's state at this commit, or\n"
                           "its last backup at or before this ISO 8601 date."),
         .bind = text(&Options::at)},
        {.name = QStringLiteral("count"),
         .shortName = QStringLiteral("n"),
         .valueName = QStringLiteral("N"),
         .help = paragraph("history: the N newest records only."),
         .bind = text(&Options::count)},
        {.name = QStringLiteral("since"),
         .valueName = QStringLiteral("DATE"),
         .help = paragraph("history: the records from this ISO 8601 date or time on."),
         .bind = text(&Options::since)},
        {.name = QStringLiteral("reference"),
         .valueName = QStringLiteral("REF"),
         .help = paragraph("report: the folder every tester should match."),
         .bind = text(&Options::reference)},
        {.name = QStringLiteral("stale"),
         .valueName = QStringLiteral("DAYS"),
         .help = paragraph("report: mark testers not seen for more than DAYS."),
         .bind = text(&Options::staleDays)},
        {.name = QStringLiteral("format"),
         .valueName = QStringLiteral("html|csv|json"),
         .help = paragraph("report: the format of -o, whatever its extension; with\n"
                           "-o - or without -o, on standard output."),
         .bind =
             [](Options &options, const QString &value) {
                 // Stored in lower case, so HTML is accepted and later code has to compare with
                 // one spelling only.
                 options.format = value.toLower();
                 return QStringList{QStringLiteral("html"), QStringLiteral("csv"),
                                    QStringLiteral("json")}
                                .contains(options.format)
                            ? QString()
                            : QStringLiteral("--format is html, csv or json.");
             }},
        {.name = QStringLiteral("once"),
         .help = paragraph("watch: handle the testers plugged in now, then exit."),
         .bind = flag(&Options::once)},
        {.name = QStringLiteral("json"),
         .help = paragraph("Print machine-readable output, and a failure as a JSON\n"
                           "object on standard error."),
         .everyCommand = true,
         .bind = flag(&Options::json)},
        {.name = QStringLiteral("quiet"),
         .shortName = QStringLiteral("q"),
         .help = paragraph("Print only errors and what was asked for: no progress,\n"
                           "no plan and no table of what the tester holds after a\n"
                           "change, no notes; diff prints only what differs."),
         .everyCommand = true,
         .bind = flag(&Options::quiet)},
        {.name = QStringLiteral("color"),
         .valueName = QStringLiteral("auto|always|never"),
         .help = paragraph("Colour diff, plans and failures: auto (the default)\n"
                           "colours a terminal only, and not when NO_COLOR is set or\n"
                           "TERM is dumb."),
         .everyCommand = true,
         .bind =
             [](Options &options, const QString &value) {
                 // Unlike --format this is compared as typed, so "Always" is refused.
                 options.color = value;
                 return QStringList{QStringLiteral("auto"), QStringLiteral("always"),
                                    QStringLiteral("never")}
                                .contains(value)
                            ? QString()
                            : QStringLiteral("--color is auto, always or never.");
             }},
        {.name = QStringLiteral("device"),
         .valueName = QStringLiteral("PATH|SERIAL"),
         .help = paragraph("The tester to use when several are plugged in: its path\n"
                           "or its serial number, as \"kvlctl devices\" lists them."),
         .oneTesterCommands = true,
         .bind = text(&Options::device)},
        {.name = QStringLiteral("debug"),
         .help = paragraph("Write every exchange with the tester and every device\n"
                           "event to standard error."),
         .testerCommands = true,
         .bind = flag(&Options::debug)},
        {.name = QStringLiteral("help"),
         .shortName = QStringLiteral("h"),
         .help = paragraph("Show this help; after a command, that command's help."),
         .everyCommand = true,
         .bind = flag(&Options::help)},
        {.name = QStringLiteral("version"),
         .help = paragraph("Show the version."),
         .everyCommand = true,
         .bind = flag(&Options::version)},
    };
    return table;
}

// Built outward from the long name: the short name goes in front and the value name behind.
// helpEntry measures this text to decide where the help starts.
QString OptionSpec::synopsis() const
{
    QString text = QStringLiteral("--") + name;
    if (!shortName.isEmpty())
        text.prepend(QStringLiteral("-") + shortName + QStringLiteral(", "));
    if (!valueName.isEmpty())
        text += QLatin1Char(' ') + valueName;
    return text;
}

// An option is accepted on any one of these grounds. A command that uses testers without being
// limited to one gets --debug this way, but gets --device only if its own list names it.
bool takes(const Command &command, const OptionSpec &option)
{
    using Testers = Command::Testers;
    return option.everyCommand || command.options.contains(option.name) ||
           (option.testerCommands && command.testers != Testers::None) ||
           (option.oneTesterCommands && command.testers == Testers::One);
}

// Gives null for an unknown name. The name must not be empty, because an option without a short
// name would match it.
const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &spec : optionSpecs()) {
        if (spec.name == name || spec.shortName == name)
            return &spec;
    }
    return nullptr;
}

namespace {

// Words filled into lines of at most `width` characters.
QStringList wrapped(const QStringList &words, qsizetype width)
{
    QStringList result;
    QString line;
    for (const QString &word : words) {
        // The 1 is the space before the word. At width 10, "abcd" and "efghi" share a line (4 + 1
        // + 5 = 10), and a following "j" starts a new one. A word longer than the width is not
        // cut; it gets a line of its own.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            result << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        result << line;
    return result;
}

// Empty parts are skipped, so runs of spaces in the text shrink to one.
QStringList wrapped(const QString &text, qsizetype width)
{
    return wrapped(text.split(QLatin1Char(' '), Qt::SkipEmptyParts), width);
}

// "  synopsis   help", the help starting in one column and going on below it,
// every paragraph wrapped to fit the terminal.
QString helpEntry(const QString &synopsis, const QStringList &paragraphs, int column = kHelpColumn)
{
    QString text = QStringLiteral("  ") + synopsis;
    const QString indent(column, QLatin1Char(' '));
    bool first = true;
    for (const QString &paragraph : paragraphs) {
        // Each paragraph is wrapped separately and so starts on a line of its own.
        for (const QString &line : wrapped(paragraph, kHelpWidth - column)) {
            // Help starts beside the synopsis only if at least two spaces fit between them. At
            // column 26, "-o, --output FILE|DIR/" makes 24 characters with its indent and just
            // fits; "--color auto|always|never" makes 27, so its help starts on the next line.
            if (first && text.size() < column - 1)
                text += QString(column - text.size(), QLatin1Char(' ')) + line;
            else
                text += QLatin1Char('\n') + indent + line;
            // Cleared after the first line whichever branch wrote it, so everything later goes
            // below, in the help column.
            first = false;
        }
    }
    return text + QLatin1Char('\n');
}

// "Options: --slot, --output, --engineering." under a command in the overview;
// the completions read it to offer only these options after the command.
QStringList optionsLine(const Command &command)
{
    QStringList names;
    for (const QString &name : command.options)
        names << QStringLiteral("--") + name;
    // The command's own options come first, then those it takes because of how it uses testers.
    // Options of every command are left out, as helpText gives them a section of their own.
    for (const OptionSpec &option : optionSpecs()) {
        if ((option.testerCommands || option.oneTesterCommands) && takes(command, option))
            names << QStringLiteral("--") + option.name;
    }
    // An empty list adds no paragraph when helpText appends it to the command's help.
    if (names.isEmpty())
        return {};
    return {QStringLiteral("Options: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.')};
}

QString exitStatusText(const QList<ExitCode> &codes)
{
    QString text = QStringLiteral("\nExit status:\n");
    // Column 6 replaces the usual one because a code is so short: "  0" is padded to six
    // characters and the meaning has 74 left.
    for (const ExitCode code : codes)
        text += helpEntry(QString::number(int(code)), {exitCodeMeaning(code)}, 6);
    return text;
}

} // namespace

QString helpText()
{
    QString text = QStringLiteral(
        "Usage: kvlctl COMMAND [ARGUMENT] [OPTIONS]\n"
        "       kvlctl help [COMMAND]\n"
        "\n"
        "Reads and writes the stored files of a Kavelo (KVL) moisture tester over USB.\n"
        "Product slots are numbered from 1, as the tester counts them.\n"
        "\n"
        "Commands:\n");
    // The options line is appended as a paragraph of its own, so it always starts on a new line,
    // where the completions can find it.
    for (const Command &command : commands())
        text += helpEntry(command.synopsis, command.help + optionsLine(command));
    text += QStringLiteral("\nOptions of every command:\n");
    // This pass and the next split the table on everyCommand, so each option is listed exactly
    // once.
    for (const OptionSpec &option : optionSpecs()) {
        if (option.everyCommand)
            text += helpEntry(option.synopsis(), option.help);
    }
    text += QStringLiteral("\nOptions of some commands:\n");
    for (const OptionSpec &option : optionSpecs()) {
        if (!option.everyCommand)
            text += helpEntry(option.synopsis(), option.help);
    }
    text += QStringLiteral(
        "\n"
        "Environment: KVL_HID_BUS names a simulator bus folder instead of USB;\n"
        "NO_COLOR, when set and not empty, turns colour off unless --color=always.\n");
    // The codes are listed by hand, so a new value of ExitCode has to be added here to show up in
    // the help.
    return text + exitStatusText({ExitCode::Done, ExitCode::Failed, ExitCode::Usage,
                                  ExitCode::NoTester, ExitCode::InUse, ExitCode::Differs});
}

// Joins the command's help paragraphs into one and wraps it over the full width, as there is no
// synopsis column beside it. The options shown are those that takes() accepts, the same test by
// which parseOptions refuses one, and the exit codes are the command's own.
QString commandHelpText(const Command &command)
{
    QString text = QStringLiteral("Usage: kvlctl %1 [OPTIONS]\n\n").arg(command.synopsis);
    text += wrapped(command.help.join(QLatin1Char(' ')), kHelpWidth).join(QLatin1Char('\n')) +
            QStringLiteral("\n\nOptions:\n");
    for (const OptionSpec &option : optionSpecs()) {
        if (takes(command, option))
            text += helpEntry(option.synopsis(), option.help);
    }
    return text + exitStatusText(command.exitCodes);
}

// The checks run from the general to the particular, and nearly every one returns at the first
// problem. When error is set, the options may be only partly filled and should not be acted on.
// Help and version return early, before a missing argument or a wrong option could count as a
// mistake.
ParsedOptions parseOptions(const QStringList &arguments)
{
    ParsedOptions result;
    Options &o = result.options;
    QCommandLineParser parser;
    // A single dash before several letters is read as one long name: -json means --json, while -yq
    // is looked up as "yq" and refused. Short flags have to be given apart, as -y -q.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec &spec : optionSpecs()) {
        QStringList names{spec.name};
        if (!spec.shortName.isEmpty())
            names.prepend(spec.shortName);
        // A value name is what makes the parser expect a value after the option; without one it is
        // a flag.
        parser.addOption(spec.valueName.isEmpty()
                             ? QCommandLineOption(names)
                             : QCommandLineOption(names, QString(), spec.valueName));
    }
    // The first entry of arguments must be the program's name, which the parser skips. Unlike
    // process(), parse() neither prints nor exits, so the error can go back to the caller.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    QStringList positional = parser.positionalArguments();
    // Set by hand, because the early returns below come before the loop that binds the options.
    o.help = parser.isSet(QStringLiteral("help"));
    o.version = parser.isSet(QStringLiteral("version"));
    if (o.version)
        return result;
    // "kvlctl help read" is "kvlctl read --help".
    if (!o.help && positional.value(0) == QLatin1String("help")) {
        o.help = true;
        positional.removeFirst();
        // With "help" removed, at most the command's name may be left: "help read" is fine, "help
        // read send" is not. A bare "help" leaves nothing and asks for the general text.
        if (positional.size() > 1) {
            result.error = QStringLiteral("\"help\" takes one command.");
            return result;
        }
    }
    // Asking for help without a command is no error; command stays empty.
    if (positional.isEmpty()) {
        if (!o.help)
            result.error = QStringLiteral("No command given.");
        return result;
    }
    // Taking the name out leaves only the command's own arguments, which are counted below.
    o.command = positional.takeFirst();
    const Command *command = findCommand(o.command);
    if (!command) {
        result.error = QStringLiteral("Unknown command \"%1\".").arg(o.command);
        if (const Command *nearest = nearestCommand(o.command))
            result.error += QStringLiteral(" Did you mean \"%1\"?").arg(nearest->name);
        return result;
    }
    // Returns ahead of the argument checks, so "kvlctl read --help" works without a KIND.
    if (o.help)
        return result;
    int wanted = command->argument.isEmpty() ? 0 : 1;
    // backup --history REPO names no DIR; history REPO may name one SERIAL.
    if ((o.command == QLatin1String("backup") || o.command == QLatin1String("restore")) &&
        parser.isSet(QStringLiteral("history")))
        wanted = 0;
    // Moving SERIAL out leaves just REPO, which passes the count below. With three arguments
    // nothing is moved and the count refuses them.
    if (o.command == QLatin1String("history") && positional.size() == 2)
        o.serial = positional.takeLast();
    // If no argument is wanted, a mismatch means there is at least one, so constFirst() below has
    // something to name. If one is wanted, both none and too many end in the "needs" message.
    if (positional.size() != wanted) {
        result.error = wanted ? QStringLiteral("\"%1\" needs %2.").arg(o.command, command->argument)
                              : QStringLiteral("\"%1\" takes no argument \"%2\".")
                                    .arg(o.command, positional.constFirst());
        return result;
    }
    o.argument = positional.value(0);
    // "-" is standard input or output wherever kvlctl takes it; a folder cannot be either, and
    // a folder named "-" made or read by mistake is worse than a word.
    const auto isFolder = [](const QString &valueName) {
        // The value name shown in the help decides this, so rewording DIR, REF or REPO in a table
        // also switches the check off. The "FILE|DIR/" of --output matches none of them, which is
        // why "-o -" still means standard output.
        return valueName == QLatin1String("DIR") || valueName == QLatin1String("REF") ||
               valueName == QLatin1String("REPO");
    };
    const auto dashRefused = [&o](const QString &what) {
        return QStringLiteral("\"%1\" takes a folder for %2, and - stands for standard input "
                              "or output; write ./- for a folder named -.")
            .arg(o.command, what);
    };
    if (isFolder(command->argument) && o.argument == QLatin1String("-")) {
        result.error = dashRefused(command->argument);
        return result;
    }
    for (const QString &name : parser.optionNames()) {
        // The parser gives names as they were typed, short or long, and findOption knows both. It
        // can't return null here, as the parser knows only names from the same table.
        const OptionSpec *spec = findOption(name);
        if (isFolder(spec->valueName) && parser.value(name) == QLatin1String("-")) {
            result.error = dashRefused(QStringLiteral("--") + spec->name);
            return result;
        }
    }

    // An option a command does not use is a mistake worth saying, not ignoring.
    for (const QString &name : parser.optionNames()) {
        const OptionSpec *spec = findOption(name);
        if (!takes(*command, *spec)) {
            // One letter gets one dash, so the message shows the option as the user wrote it, for
            // example -o and not --output.
            result.error = QStringLiteral("\"%1\" does not take the option %2%3.")
                               .arg(o.command, QLatin1String(name.size() == 1 ? "-" : "--"), name);
            return result;
        }
    }
    // The required names are long names from the option table; the message looks up their value
    // names there without testing for null.
    for (const QString &name : command->required) {
        if (!parser.isSet(name)) {
            result.error = QStringLiteral("\"%1\" needs --%2 %3.")
                               .arg(o.command, name, findOption(name)->valueName);
            return result;
        }
    }
    // Binding follows the table, not the order typed, so the first bad value in table order is the
    // one reported. isSet with the long name also covers the short one, and an option given twice
    // keeps its last value: -n 1 -n 2 stores 2.
    for (const OptionSpec &spec : optionSpecs()) {
        if (!parser.isSet(spec.name))
            continue;
        result.error = spec.bind(o, parser.value(spec.name));
        if (!result.error.isEmpty())
            return result;
    }
    // True when exactly one of the two is given; both or neither is fine. It has to follow the
    // binding, as it looks at the stored values, so an empty value counts as not given.
    if (o.command == QLatin1String("restore") && o.history.isEmpty() != o.at.isEmpty())
        result.error = QStringLiteral("\"restore\" takes --history REPO and --at COMMIT|DATE "
                                      "together.");
    // One of the three is enough, and they may be combined. Without any of them watch would have
    // nothing to do with a tester.
    if (o.command == QLatin1String("watch") && o.backupTo.isEmpty() && o.history.isEmpty() &&
        o.syncFrom.isEmpty())
        result.error =
            QStringLiteral("\"watch\" needs --backup-to DIR, --history REPO or --sync REF.");
    return result;
}
