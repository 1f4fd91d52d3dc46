#pragma once

#include "fleet/Reconcile.h"
#include "tester/Failure.h"

#include <QList>
#include <QString>

#include <functional>

// One road for sync, restore and watch --sync: read the tester, plan, check
// everything before the first write, confirm, run, read back and compare. It
// returns what happened and knows no terminal; the front ends only word it.

enum class SyncSource {
    Reference, // sync DIR: a folder of PC files or a backup
    Backup,    // restore DIR: a backup only, of this tester unless anyTester
    Watch,     // watch --sync DIR: never a tester's own files
};

struct PipelineOptions
{
    SyncSource source = SyncSource::Reference;
    bool engineering = false; // a tester's own files may go, from its own backup
    bool prune = false;       // sync --prune, restore --replace-products
    bool anyTester = false;   // restore: the products and language of another tester's backup
    bool dryRun = false;      // plan and check, write nothing
};

struct NotSent
{
    const SetFile *file = nullptr;
    QString reason;
    bool neverTaken = false;       // a kind the tester never takes: not worth a word
    bool needsEngineering = false; // it would go, with engineering
};

struct PipelineResult
{
    TesterFiles before;
    SyncPlan plan;
    QList<NotSent> notSent;
    int done = 0;    // steps of the plan the tester is known to have taken
    int written = 0; // steps written without an error: from `done` on, unanswered
    bool ran = false;
    TesterFiles after;               // the read-back, when it was made
    QList<FileComparison> differing; // after the read-back: what is still not in line
    Failure failure;                 // why the run ended before the tester held the folder

    bool ok() const { return !failure.failed(); }
    QList<SyncStep> doneSteps() const { return plan.steps.mid(0, done); }
    QList<SyncStep> notDoneSteps() const { return plan.steps.mid(done); }
};

// Asked once, after every check and before the first write, with the plan.
using ConfirmPlan = std::function<bool(const PipelineResult &planned)>;

// Why `folder`, named `folderName`, cannot be restored from, as a Folder failure: it is no
// backup; or none.
Failure notABackup(const FileSet &folder, const QString &folderName);

// `folder` must outlive the result: the plan points into it. `folderName` is
// how the messages name the folder.
PipelineResult runSyncPipeline(TesterLink &link, const FileSet &folder, const QString &folderName,
                               const PipelineOptions &options, const Progress &progress = {},
                               const ConfirmPlan &confirm = {}, const CancelCheck &cancelled = {});
