#pragma once

#include <QString>

// What a file dialog needs and gives back.
struct FileDialog
{
    QString filter;   // a Qt name filter, "Text Files (*.txt)"
    QString fileName; // the full path after a run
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
};
