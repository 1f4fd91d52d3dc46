#pragma once

#include "tester/Reconcile.h"

#include <QJsonObject>
#include <QString>

class CommandContext;

// How kvlctl shows comparisons and sync plans, and runs a plan (restore, sync
// and watch alike).

// Reads DIR for diff and sync: a refused backup fails the command, and the
// files left out of a plain folder are named.
FileSet readReference(CommandContext &context, const QString &folder);

// "same", "differs", "only in DIR", "only on the KVL", "duplicate".
QString statusWord(FileStatus status);
// The same as a plain token for JSON: "same", "differs", "only-in-dir",
// "only-on-kvl", "duplicate".
QString statusToken(FileStatus status);
// One line: status, kind, product name or file, slot and file name.
QString comparisonLine(const FileComparison &entry);
QJsonObject comparisonJson(const FileComparison &entry);

// "send Wheat-slot1.txt (product "Wheat 12")", "delete slot 3 ("Rye 9")".
QString stepText(const SyncStep &step);
QJsonObject stepJson(const SyncStep &step);

// Refuses a plan the tester has no room for, before anything is written:
// too few slots, or a file larger than one report. `what` names the source;
// `pruneOption`, when not empty, is the option that would free slots.
void checkPlanFits(CommandContext &context, const SyncPlan &plan, TesterLink &link,
                   const QString &what, const QString &pruneOption);

// Runs the plan; when it stops part-way, fails saying what was done, what not,
// and that running `command` again completes it.
void runPlan(CommandContext &context, TesterLink &link, const SyncPlan &plan,
             const QString &command);
