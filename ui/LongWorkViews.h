#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the KVL menu's dialogs show, as plain values: the window fills them,
// the prompts seam shows them, and tests read them as the user would.

// A plan before a sync or a restore runs.
struct PlanView
{
    QString title;       // the dialog's caption: the menu item
    QString lead;        // "Bring the KVL KV-204871 in line with /srv/season:"
    QStringList steps;   // what will be sent, replaced and deleted, in order
    QStringList left;    // what is already on the KVL and left alone
    QStringList notSent; // "key.txt is not sent: why."
    QString numbers;     // the counts: sends, deletes, free slots
    QString refusal;     // not empty: the plan cannot run, and why
    QString pruneText;   // the check box's text; empty: there is no check box
    bool prune = false;  // the check box as the plan was made
    QString runText;     // the button that runs the plan
    bool canRun() const { return refusal.isEmpty() && !steps.isEmpty(); }
};

struct PlanAnswer
{
    enum class Choice {
        Cancel, // nothing is written
        Run,    // run the plan as shown
        Replan, // the check box was changed: make the plan again with `prune`
    };
    Choice choice = Choice::Cancel;
    bool prune = false;
};

// The tester against a folder, one row per file.
struct ComparisonView
{
    struct Row
    {
        QString status;      // "same", "differs", "only in the folder", ...
        QString kind;        // "product", "language", ...
        QString name;        // a product's name line
        QString slot;        // on the tester: "3"
        QString file;        // in the folder: the file's name
        bool counted = true; // a difference that counts against the folder
        QStringList diff;    // a differing file: its lines as a unified diff
    };
    QString title;
    QString lead; // "The KVL KV-204871 against /srv/season: 2 files differ."
    QList<Row> rows;
};
