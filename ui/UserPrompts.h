#pragma once

#include "ui/LongWorkViews.h"

#include <QString>

// What a file dialog needs and gives back.
struct FileDialog
{
    QString filter;   // a Qt name filter, "Text Files (*.txt)"
    QString fileName; // the full path after a run
};

// What a folder dialog needs and gives back.
struct FolderDialog
{
    QString caption;
    QString folder;         // where it starts; the chosen folder after a run
    bool newFolder = false; // the user names a folder that is to be made
};

// Modal boxes and file dialogs, kept behind one seam so tests can answer and
// record them. The real one uses QMessageBox and QFileDialog.
class UserPrompts
{
public:
    enum class Kind { Warning, Information, Confirmation, Error };
    enum class Buttons { Ok, OkCancel };

    virtual ~UserPrompts();

    // Shows a modal box; true when it was closed with OK.
    virtual bool messageBox(Kind kind, const QString &text, Buttons buttons) = 0;
    // Runs an open or save dialog; false when cancelled. The save dialog never
    // asks about overwriting: the caller does.
    virtual bool runOpenDialog(FileDialog &dialog) = 0;
    virtual bool runSaveDialog(FileDialog &dialog) = 0;
    // The error box for an exception that reached the event loop, captioned
    // with the application title.
    virtual void showError(const QString &message) = 0;

    // The KVL menu's dialogs. Where a seam does not show them, a folder
    // dialog is cancelled, progress goes on and a plan is cancelled.

    // Chooses an existing folder, or names a new one; false when cancelled.
    virtual bool runFolderDialog(FolderDialog &dialog);

    // Long work: a modal dialog with a bar and Cancel, from begin to end. Both
    // calls between let the window handle its events; they return false once
    // the user has pressed Cancel.
    virtual void beginProgress(const QString &title);
    virtual bool progress(int step, int steps, const QString &what);
    virtual bool goOn();
    virtual void endProgress();

    // The plan of a sync or restore, and what the user makes of it.
    virtual PlanAnswer showPlan(const PlanView &plan);
    // The tester against a folder, shown until the user closes it.
    virtual void showComparison(const ComparisonView &comparison);
};
