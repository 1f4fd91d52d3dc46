#pragma once

#include <QString>
#include <QStringList>

// kvlctl's command line, taken apart and checked against what each command takes.
struct Options
{
    QString command;    // devices, info, slots, read, send, delete, backup, restore
    QString argument;   // KIND of read, FILE of send, DIR of backup and restore
    int slot = 0;       // --slot, counted from 1; 0 when not given
    QString output;     // -o; empty: standard output
    QString devicePath; // --device
    bool engineering = false;
    bool yes = false;
    bool json = false;
    bool replaceProducts = false;
    bool anyTester = false;
    bool help = false;
};

struct ParsedOptions
{
    Options options;
    QString error; // empty when the command line is good
};

ParsedOptions parseOptions(const QStringList &arguments);

// The text --help prints: every command and option.
QString helpText();
