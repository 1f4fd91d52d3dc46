#include "app/kvlctl/Options.h"

#include <QCommandLineParser>
#include <QHash>

namespace {

struct CommandShape
{
    const char *argumentName; // nullptr: the command takes no argument
    QStringList options;      // the options it takes besides --json and --device
};

const QHash<QString, CommandShape> &commandShapes()
{
    static const QHash<QString, CommandShape> shapes{
        {QStringLiteral("devices"), {nullptr, {}}},
        {QStringLiteral("info"), {nullptr, {}}},
        {QStringLiteral("slots"), {nullptr, {}}},
        {QStringLiteral("read"),
         {"KIND", {QStringLiteral("slot"), QStringLiteral("o"), QStringLiteral("engineering")}}},
        {QStringLiteral("send"), {"FILE", {QStringLiteral("engineering"), QStringLiteral("yes")}}},
        {QStringLiteral("delete"), {nullptr, {QStringLiteral("slot"), QStringLiteral("yes")}}},
        {QStringLiteral("backup"), {"DIR", {QStringLiteral("engineering")}}},
        {QStringLiteral("restore"),
         {"DIR",
          {QStringLiteral("engineering"), QStringLiteral("yes"), QStringLiteral("replace-products"),
           QStringLiteral("any-tester")}}},
    };
    return shapes;
}

} // namespace

QString helpText()
{
    return QStringLiteral(
        "Usage: kvlctl COMMAND [ARGUMENT] [OPTIONS]\n"
        "\n"
        "Reads and writes the stored files of a Kavelo (KVL) moisture tester over USB.\n"
        "Product slots are numbered from 1, as the tester counts them.\n"
        "\n"
        "Commands:\n"
        "  devices                 List the plugged-in testers: path, serial number, model.\n"
        "  info                    Serial number, model and product slots used of total.\n"
        "  slots                   One line per product slot: number, product name (or\n"
        "                          \"Available\") and the name line as the tester sends it.\n"
        "  read KIND [--slot N] [-o FILE|DIR/]\n"
        "                          Read a stored file, written as the utility's Save writes\n"
        "                          it. KIND: product (needs --slot), calibration, diagnostic,\n"
        "                          language, normalization, key (needs --engineering).\n"
        "                          Without -o the file goes to standard output; a folder\n"
        "                          (ending in \"/\" or existing) gets the file's default name.\n"
        "  send FILE               Send a product or language file (normalization and key\n"
        "                          files with --engineering) after the utility's checks, then\n"
        "                          show what the tester holds.\n"
        "  delete --slot N         Delete the product file in slot N.\n"
        "  backup DIR              Save every stored file into the new folder DIR with a\n"
        "                          manifest.json (serial number, model, date, slots and\n"
        "                          SHA-256 of every file). Product files are named after the\n"
        "                          product and their slot: \"Wheat-slot1.txt\".\n"
        "  restore DIR             Check a backup's manifest and hashes, then send back its\n"
        "                          product files (into free slots) and its language file;\n"
        "                          with --engineering also its normalization and key files.\n"
        "                          Calibration and diagnostic files are never sent.\n"
        "\n"
        "Options:\n"
        "  --slot N                Product slot, from 1 (read, delete).\n"
        "  -o FILE|DIR/            Where read writes the file.\n"
        "  --engineering           Allow key and normalization files.\n"
        "  -y, --yes               Do not ask before send, delete and restore. Without it\n"
        "                          they ask on a terminal and refuse when standard input\n"
        "                          is not one.\n"
        "  --replace-products      restore: delete the tester's product files first.\n"
        "  --any-tester            restore: accept a backup of another serial number.\n"
        "  --json                  Print machine-readable output.\n"
        "  --device PATH           The tester to use when several are plugged in (paths as\n"
        "                          \"kvlctl devices\" lists them).\n"
        "  -h, --help              Show this help.\n"
        "\n"
        "Environment: KVL_HID_BUS names a simulator bus folder instead of USB.\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 usage, 3 no tester, 4 tester in use by another\n"
        "program.\n");
}

ParsedOptions parseOptions(const QStringList &arguments)
{
    ParsedOptions result;
    Options &o = result.options;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption slot(QStringLiteral("slot"), QString(), QStringLiteral("N"));
    const QCommandLineOption output(QStringLiteral("o"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption device(QStringLiteral("device"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption engineering(QStringLiteral("engineering"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption replace(QStringLiteral("replace-products"));
    const QCommandLineOption anyTester(QStringLiteral("any-tester"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({slot, output, device, engineering, yes, json, replace, anyTester, help});
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    o.help = parser.isSet(help);
    if (o.help)
        return result;

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        result.error = QStringLiteral("No command given.");
        return result;
    }
    o.command = positional.takeFirst();
    const auto shape = commandShapes().constFind(o.command);
    if (shape == commandShapes().constEnd()) {
        result.error = QStringLiteral("Unknown command \"%1\".").arg(o.command);
        return result;
    }
    const int wanted = shape->argumentName ? 1 : 0;
    if (positional.size() != wanted) {
        result.error = wanted ? QStringLiteral("\"%1\" needs %2.")
                                    .arg(o.command, QLatin1String(shape->argumentName))
                              : QStringLiteral("\"%1\" takes no argument \"%2\".")
                                    .arg(o.command, positional.constFirst());
        return result;
    }
    o.argument = positional.value(0);

    // An option a command does not use is a mistake worth saying, not ignoring.
    for (const QString &name : parser.optionNames()) {
        const QString longName = name == QLatin1String("y") ? QStringLiteral("yes") : name;
        if (longName != QLatin1String("json") && longName != QLatin1String("device") &&
            !shape->options.contains(longName)) {
            result.error = QStringLiteral("\"%1\" does not take the option %2%3.")
                               .arg(o.command, QLatin1String(name.size() == 1 ? "-" : "--"), name);
            return result;
        }
    }

    if (parser.isSet(slot)) {
        bool ok = false;
        o.slot = parser.value(slot).toInt(&ok);
        if (!ok || o.slot < 1 || o.slot > 127) {
            result.error = QStringLiteral("--slot must be a slot number from 1 to 127.");
            return result;
        }
    }
    o.output = parser.value(output);
    o.devicePath = parser.value(device);
    o.engineering = parser.isSet(engineering);
    o.yes = parser.isSet(yes);
    o.json = parser.isSet(json);
    o.replaceProducts = parser.isSet(replace);
    o.anyTester = parser.isSet(anyTester);
    if (o.command == QLatin1String("delete") && o.slot == 0)
        result.error = QStringLiteral("\"delete\" needs --slot N.");
    return result;
}
