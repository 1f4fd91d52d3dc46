#pragma once

#include "app/kvlctl/ExitCode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CommandContext;

// One kvlctl command, declared once: its name, its argument, the options it
// takes, its help and its handler. The table feeds the argument checks,
// --help and the dispatch.
struct Command
{
    QString name;
    QString argument;     // "KIND", "FILE", "DIR"; empty when it takes none
    QStringList options;  // long names, besides --json and --device
    QStringList required; // options it cannot run without
    QString synopsis;     // as --help shows it: "read KIND [--slot N] [-o FILE|DIR/]"
    QStringList help;     // the help lines, wrapped
    std::function<ExitCode(CommandContext &)> run;
};

// An option, declared once: its names, its value (empty: a flag) and its help.
struct OptionSpec
{
    QString name;      // long name; one letter for a single-dash option ("o")
    QString shortName; // one letter, or empty
    QString valueName; // "N", "PATH"; empty for a flag
    QString synopsis;  // as --help shows it
    QStringList help;
};

const QList<Command> &commands();
const QList<OptionSpec> &optionSpecs();
const Command *findCommand(const QString &name);
