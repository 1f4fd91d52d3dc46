/*
 * Gives the optional prompts their defaults, for seams that implement only the boxes and file
 * dialogs.
 */
#include "ui/UserPrompts.h"

UserPrompts::~UserPrompts() = default;

bool UserPrompts::runFolderDialog(FolderDialog &)
{
    return false;
}

void UserPrompts::beginProgress(const QString &) {}

bool UserPrompts::progress(int, int, const QString &)
{
    // Goes through goOn(), so overriding that one alone is enough to stop the work.
    return goOn();
}

bool UserPrompts::goOn()
{
    return true;
}

void UserPrompts::endProgress() {}

PlanAnswer UserPrompts::showPlan(const PlanView &)
{
    return {};
}

void UserPrompts::showComparison(const ComparisonView &) {}
