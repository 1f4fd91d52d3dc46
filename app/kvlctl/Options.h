#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct Command;

// kvlctl's command line, taken apart and checked against the command table.
struct Options
{
    QString command;   // a command of the table
    QString argument;  // KIND of read, FILE of send, DIR of backup, restore, diff, sync
    int slot = 0;      // --slot, counted from 1; 0 when not given
    QString output;    // -o; empty or "-": standard output
    QString device;    // --device: a tester's path or serial number
    QString backupTo;  // watch --backup-to
    QString syncFrom;  // watch --sync
    QString history;   // backup, watch, restore --history REPO
    QString at;        // restore --at COMMIT|DATE
    QString serial;    // history REPO SERIAL
    QString reference; // report --reference
    QString staleDays; // report --stale, checked by report
    QString count;     // history -n, checked by history
    QString since;     // history --since DATE, checked by history
    QString format;    // report --format: html, csv or json; empty: by -o's extension
    QString color = QStringLiteral("auto"); // --color: auto, always or never
    QString stationName;                    // station init --name
    bool engineering = false;
    bool yes = false;
    bool json = false;
    bool replaceProducts = false;
    bool anyTester = false;
    bool verbose = false;
    bool prune = false;
    bool dryRun = false;
    bool once = false;
    bool debug = false;
    bool quiet = false; // only errors and what was asked for
    bool help = false;  // with a command: that command's help
    bool version = false;
};

// An option, declared once: its names, its value, its help and how it goes
// into Options. --help, the manual page and the bash completion come from it.
struct OptionSpec
{
    QString name;      // long name
    QString shortName; // one letter, or empty
    QString valueName; // "N", "DIR"; empty for a flag
    QStringList help;
    bool everyCommand = false;      // taken by every command; else by those that list it
    bool testerCommands = false;    // taken by every command that talks to a tester
    bool oneTesterCommands = false; // taken by every command that picks one tester
    // Puts the value (empty for a flag) into the options; returns what is wrong with it.
    std::function<QString(Options &, const QString &)> bind;

    QString synopsis() const; // "-o, --output FILE|DIR/"
};

const QList<OptionSpec> &optionSpecs();
// Whether `command` takes `option`: of every command, of its own, or of the
// commands that use a tester.
bool takes(const Command &command, const OptionSpec &option);
const OptionSpec *findOption(const QString &name); // by long or short name

struct ParsedOptions
{
    Options options;
    QString error; // empty when the command line is good
};

ParsedOptions parseOptions(const QStringList &arguments);

// The text --help prints: every command and option of the table.
QString helpText();
// The text "kvlctl COMMAND --help" prints: synopsis, what it does, its
// options and its exit codes.
QString commandHelpText(const Command &command);
