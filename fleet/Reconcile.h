#pragma once

#include "fleet/FileSet.h"
#include "tester/TesterLink.h"

#include <QList>
#include <QString>

// Bringing a tester and a folder of files together: what differs between
// them, and the deletes and sends that make the tester hold the folder's files.
//
// A product on the tester and a product file of the folder are the same
// product when their name lines are equal, and equal when their texts are.
// Every other kind exists once. Two products on one tester with the same name
// line are duplicates.

enum class FileStatus { Same, Differs, OnlyInFolder, OnlyOnTester, Duplicate };

struct FileComparison
{
    FileStatus status = FileStatus::Same;
    FileKind kind = FileKind::Product;
    QByteArray nameLine;             // products
    const SetFile *folder = nullptr; // the folder's file, when it has one
    const SetFile *tester = nullptr; // the tester's file, when it has one
};

struct CompareOptions
{
    bool engineering = false; // key files are compared only then
};

// One entry per file: the folder's products and files first, in its order, then
// what only the tester holds. Calibration and diagnostic files are compared only
// when the folder holds them; language and normalization files always.
QList<FileComparison> compareSets(const FileSet &tester, const FileSet &folder,
                                  const CompareOptions &options);

struct SyncStep
{
    enum class Action { Delete, Send };
    Action action = Action::Send;
    int slot = 0;                  // Delete: the slot, from 1
    QByteArray nameLine;           // Delete: the product's name line
    const SetFile *file = nullptr; // Send: the folder's file
    bool replaces = false;         // Send: a product of that name was deleted for it
};

struct SyncOptions
{
    bool engineering = false; // the kinds sent only in Engineering Mode are sent only then
    bool prune = false;       // delete products the folder lacks, and duplicates
    bool sendIdentity = true; // false: never a tester's own files (key, normalization)
};

struct SyncPlan
{
    QList<SyncStep> steps;          // in the order they run
    QList<const SetFile *> left;    // equal already: nothing is written for them
    QList<const SetFile *> notSent; // the folder's files that this sync never sends
    int productSends = 0;
    int productDeletes = 0;
    int newProducts = 0; // products of a name the tester lacks: each needs a slot
    int freeSlots = 0;   // before the sync
    int shortBy = 0;     // sends that would find no free slot
    bool fits() const { return shortBy == 0; }
    bool writesNothing() const { return steps.isEmpty(); }
};

// The steps that bring the tester to the folder. A product is replaced by
// deleting every copy of its name first and then sending it, so a product is
// never held twice because of a sync, and an interruption at any point leaves a
// tester that the same plan, made again, completes. Where slots are short, each
// delete of a product the folder lacks (with prune) comes right before the send
// it makes room for; the deletes that free no needed slot come last.
SyncPlan planSync(const TesterFiles &tester, const FileSet &folder, const SyncOptions &options);

struct SyncRun
{
    int done = 0;     // steps that ran without an error
    int answered = 0; // of them, the steps the tester is known to have taken: a write
                      // has no reply, so only a later answer (or a read-back) confirms it
    bool cancelled = false;
    TesterLink::Error error = TesterLink::Error::None;
    bool ok() const { return error == TesterLink::Error::None && !cancelled; }
};

// `cancelled` is asked before each step but the send that completes a replace.
SyncRun runSync(TesterLink &link, const SyncPlan &plan, const Progress &progress = {},
                const std::function<bool()> &cancelled = {});

// What counts as a difference between a tester and a folder: one definition
// for diff and for the check that ends a sync, a restore and watch --sync.
// A kind the folder does not hold at all is listed but never counted.
struct LineRules
{
    bool identity = false;            // key and normalization: only against a backup of this tester
    bool productsOnlyOnTester = true; // diff and a sync with prune count them
    bool neverSent = true;            // calibration and diagnostic files the folder holds
};

bool countsAgainst(const FileComparison &entry, const FileSet &folder, const LineRules &rules);
QList<FileComparison> notInLine(const QList<FileComparison> &entries, const FileSet &folder,
                                const LineRules &rules);

// The kinds besides products that are read from a tester to compare it with `folder`.
QList<FileKind> comparedKinds(const FileSet &folder, bool engineering);

// Why a tester's own files (key, normalization) of `folder` may not go to the
// tester `serial`, or empty when they may: only from a backup of that serial
// number whose key file names it too, and only with engineering.
QString identityRefusal(const FileSet &folder, const QString &serial, bool engineering);
