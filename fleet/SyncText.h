#pragma once

#include "fleet/SyncPipeline.h"

#include <QString>

// The words for comparisons, plan steps and a stopped run that the window and
// kvlctl both show.

// The words in which kvlctl and the window say one thing differently: kvlctl
// names its argument and its options, the window what the user chose and sees.
struct FrontEndWords
{
    QString folder;      // where a file only of the folder is: "DIR", "the folder"
    QString engineering; // what lets a tester's own files go: "--engineering", "Engineering Mode"

    static const FrontEndWords &commandLine();
    static const FrontEndWords &window();
};

// "same", "differs", "only in DIR", "only on the KVL", "duplicate".
QString statusWord(FileStatus status, const FrontEndWords &words = FrontEndWords::commandLine());
// One line: status, kind, product name or file, slot and file name.
QString comparisonLine(const FileComparison &entry,
                       const FrontEndWords &words = FrontEndWords::commandLine());

// "send Wheat-slot1.txt (product "Wheat 12")", "delete slot 3 ("Rye 9")".
QString stepText(const SyncStep &step);

// "1 file", "2 files".
QString counted(qsizetype count, const QString &one, const QString &many);

// A run that stopped part-way (SyncFailure::Cause::Stopped): where it stopped,
// what was done, what was sent but not confirmed, what was not done, and that
// running `again` ("the same command") again completes the `command` ("sync").
QString stoppedText(const PipelineResult &result, const QString &command, const QString &again);

// All ran, and the read-back still differs (SyncFailure::Cause::NotInLine): what differs.
QString notInLineText(const PipelineResult &result, const QString &folder,
                      const FrontEndWords &words = FrontEndWords::commandLine());

// The notes on files that are not sent, each "X is not sent: why."
QStringList notSentNotes(const PipelineResult &result,
                         const FrontEndWords &words = FrontEndWords::commandLine());

// A file the plan leaves as it is: "leave Wheat-slot1.txt (product): already on the KVL".
QString leaveText(const SetFile &file);
// After a run, the files it left as they were: "2 files already on the KVL were left alone."
QString leftAloneText(qsizetype count);
// The end of a restore from `source`: "Restored 3 files from kvl-2026-12-16."
QString restoredText(const SyncPlan &plan, const QString &source);
