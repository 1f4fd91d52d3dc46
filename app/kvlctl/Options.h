#pragma once

#include <QString>
#include <QStringList>

// kvlctl's command line, taken apart and checked against the command table.
struct Options
{
    QString command;  // a command of the table
    QString argument; // KIND of read, FILE of send, DIR of backup, restore, diff, sync
    int slot = 0;     // --slot, counted from 1; 0 when not given
    QString output;   // -o; empty: standard output
    QString devicePath;
    QString backupTo;  // watch --backup-to
    QString syncFrom;  // watch --sync
    QString history;   // backup --history REPO
    QString serial;    // history REPO SERIAL
    QString reference; // report --reference
    QString staleDays; // report --stale, checked by report
    bool engineering = false;
    bool yes = false;
    bool json = false;
    bool replaceProducts = false;
    bool anyTester = false;
    bool verbose = false;
    bool prune = false;
    bool dryRun = false;
    bool once = false;
    bool help = false;
    bool version = false;
};

struct ParsedOptions
{
    Options options;
    QString error; // empty when the command line is good
};

ParsedOptions parseOptions(const QStringList &arguments);

// The text --help prints: every command and option of the table.
QString helpText();
