#pragma once

#include "app/kvlctl/Colours.h"
#include "app/kvlctl/ExitCode.h"
#include "fleet/SyncPipeline.h"
#include "fleet/SyncText.h"

#include <QJsonObject>
#include <QString>

class CommandContext;

// How kvlctl shows comparisons and sync plans, and runs a plan (restore, sync
// and watch alike).

// Reads DIR for diff and sync: a refused backup fails the command, and the
// files left out of a plain folder are named.
FileSet readReference(CommandContext &context, const QString &folder);

// A product's name line as people read it, its escapes decoded: "ΔΩΣ Barley".
QString productName(const QByteArray &nameLine);

// A plan's step in words, coloured by what it does: a send green, a
// replacement yellow, a delete red.
QString paintedStep(const Colours &colours, const SyncStep &step);
// The colour of a comparison's line.
Colours::Tint statusTint(FileStatus status);

// The same as a plain token for JSON: "same", "differs", "only-in-dir",
// "only-on-kvl", "duplicate".
QString statusToken(FileStatus status);
QJsonObject comparisonJson(const FileComparison &entry);

QJsonObject stepJson(const SyncStep &step);

// The question before a plan runs: its counts, and the products it deletes or replaces by name.
// Coloured for standard error, where it is asked.
QString planQuestion(const QString &lead, const SyncPlan &plan, const Colours &colours);

// How a run of the pipeline that did not succeed ends the command: the cause
// in words, and after a stop what was done, what not, and that `command` run
// again completes it. A tester not in line with the folder exits `notInLine`.
// `pruneOption`, when not empty, is the option that would free slots.
CommandFailure pipelineFailure(const PipelineResult &result, const QString &command,
                               const QString &folder, ExitCode notInLine,
                               const QString &pruneOption = QString());
