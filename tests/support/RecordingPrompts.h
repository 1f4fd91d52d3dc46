#pragma once

#include "ui/UserPrompts.h"

#include <QList>
#include <QStringList>

#include <functional>

// Answers the window's boxes and dialogs from a script and records them.
class RecordingPrompts : public UserPrompts
{
public:
    struct Box
    {
        Kind kind;
        QString text;
        Buttons buttons;
    };

    QList<Box> boxes;
    // Answers for the boxes, in order; OK once they run out.
    QList<bool> answers;
    // Runs while a box is open, as the nested loop of a modal box would.
    std::function<void(const Box &)> whileOpen;
    // What the dialogs give back; an empty name cancels.
    QString openFileName;
    QString saveFileName;
    QList<FileDialog> openDialogs;
    QList<FileDialog> saveDialogs;
    // The folders the folder dialogs give back, in order; an empty one or none cancels.
    QStringList folders;
    QList<FolderDialog> folderDialogs;
    // Progress: every step told. Cancel is pressed, for the rest of that progress,
    // once `cancelWhen` says so of a step.
    QStringList progressTitles;
    QStringList progressSteps;
    std::function<bool(const QString &what)> cancelWhen;
    bool progressOpen = false;
    bool cancelPressed = false;
    // The plans shown, and the answers to them, in order; Cancel once they run out.
    QList<PlanView> plans;
    QList<PlanAnswer> planAnswers;
    // Runs while a plan is open, as the nested loop of the plan dialog would.
    std::function<void(const PlanView &)> whilePlanOpen;
    QList<ComparisonView> comparisons;

    bool messageBox(Kind kind, const QString &text, Buttons buttons) override
    {
        boxes << Box{kind, text, buttons};
        if (whileOpen)
            whileOpen(boxes.constLast());
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    bool runOpenDialog(FileDialog &dialog) override
    {
        openDialogs << dialog;
        if (openFileName.isEmpty())
            return false;
        dialog.fileName = openFileName;
        return true;
    }
    bool runSaveDialog(FileDialog &dialog) override
    {
        saveDialogs << dialog;
        if (saveFileName.isEmpty())
            return false;
        dialog.fileName = saveFileName;
        return true;
    }
    bool runFolderDialog(FolderDialog &dialog) override
    {
        folderDialogs << dialog;
        const QString folder = folders.isEmpty() ? QString() : folders.takeFirst();
        if (folder.isEmpty())
            return false;
        dialog.folder = folder;
        return true;
    }
    void beginProgress(const QString &title) override
    {
        progressTitles << title;
        progressOpen = true;
        cancelPressed = false;
    }
    bool progress(int, int, const QString &what) override
    {
        progressSteps << what;
        if (cancelWhen && cancelWhen(what))
            cancelPressed = true;
        return goOn();
    }
    bool goOn() override { return !cancelPressed; }
    void endProgress() override { progressOpen = false; }
    PlanAnswer showPlan(const PlanView &plan) override
    {
        plans << plan;
        if (whilePlanOpen)
            whilePlanOpen(plan);
        return planAnswers.isEmpty() ? PlanAnswer{} : planAnswers.takeFirst();
    }
    void showComparison(const ComparisonView &comparison) override { comparisons << comparison; }
    void showError(const QString &message) override
    {
        boxes << Box{Kind::Error, message, Buttons::Ok};
    }

    QStringList texts() const
    {
        QStringList result;
        for (const Box &box : boxes)
            result << box.text;
        return result;
    }
};
