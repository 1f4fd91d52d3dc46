/*
 * Declares the Qt-backed prompts and the state they keep between calls: the parent for the
 * dialogs, and the progress dialog with its cursor flag from beginProgress to endProgress.
 */
#pragma once

#include "ui/UserPrompts.h"

#include <memory>

class QProgressDialog;
class QWidget;

// The seam as the user sees it: standard message boxes and file dialogs.
class QtUserPrompts : public UserPrompts
{
public:
    void setParentWidget(QWidget *parent) { m_parent = parent; }

    bool messageBox(Kind kind, const QString &text, Buttons buttons) override;
    bool runOpenDialog(FileDialog &dialog) override;
    bool runSaveDialog(FileDialog &dialog) override;
    void showError(const QString &message) override;
    bool runFolderDialog(FolderDialog &dialog) override;
    void beginProgress(const QString &title) override;
    bool progress(int step, int steps, const QString &what) override;
    bool goOn() override;
    void endProgress() override;
    PlanAnswer showPlan(const PlanView &plan) override;
    void showComparison(const ComparisonView &comparison) override;

    QtUserPrompts();
    // Defined in the .cpp, where QProgressDialog is a complete type, as unique_ptr needs to delete
    // it.
    ~QtUserPrompts() override;

private:
    QWidget *m_parent = nullptr;
    std::unique_ptr<QProgressDialog> m_progress;
    // True while beginProgress's arrow cursor is still on the override stack.
    bool m_arrowCursor = false;
};
