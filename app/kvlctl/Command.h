#pragma once

#include "app/kvlctl/ExitCode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CommandContext;

// One kvlctl command, declared once: its name, its argument, the options it
// takes, its help and its handler. The table feeds the argument checks,
// --help, the manual page, the completion and the dispatch.
struct Command
{
    QString name;
    QString argument;     // "KIND", "FILE", "DIR"; empty when it takes none
    QStringList options;  // long names, besides the options of every command
    QStringList required; // options it cannot run without
    QString synopsis;     // as --help shows it: "read KIND [--slot N] [-o FILE|DIR/]"
    QStringList help;     // the help lines, wrapped
    QList<ExitCode> exitCodes;
    // The testers it talks to: none (it takes neither --device nor --debug), every one
    // plugged in (watch: --debug only), or one that --device may name.
    enum class Testers { None, All, One };
    Testers testers = Testers::One;
    std::function<ExitCode(CommandContext &)> run;
};

const QList<Command> &commands();
const Command *findCommand(const QString &name);
// The command whose name is nearest to `name` (fewest letters to change), or
// null when none is near enough to be meant.
const Command *nearestCommand(const QString &name);
// What an exit code tells a script, for the help texts: "the tester and the folder differ".
QString exitCodeMeaning(ExitCode code);
// The same as a token for JSON: "failed", "usage", "no-tester", "in-use", "differs".
QString exitCodeWord(ExitCode code);
