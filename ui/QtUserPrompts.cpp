/*
 * Answers the prompt calls with Qt's own dialogs and with PlanDialog and CompareDialog, parented
 * to m_parent. The modal ones run a nested event loop, so other handlers can run before such a
 * call returns. Long work differs: beginProgress creates a dialog that stays between calls,
 * progress and goOn update it and poll for Cancel, and endProgress removes it. An arrow cursor
 * pushed over a wait cursor has to be popped exactly once, or the override stack gets out of step.
 */
#include "ui/QtUserPrompts.h"

#include "ui/CompareDialog.h"
#include "ui/PlanDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStringList>

bool QtUserPrompts::messageBox(Kind kind, const QString &text, Buttons buttons)
{
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString title = QStringLiteral("Warning");
    switch (kind) {
    case Kind::Warning:
        break;
    case Kind::Information:
        icon = QMessageBox::Information;
        title = QStringLiteral("Information");
        break;
    case Kind::Confirmation:
        icon = QMessageBox::Question;
        title = QStringLiteral("Confirm");
        break;
    case Kind::Error:
        icon = QMessageBox::Critical;
        title = QApplication::applicationDisplayName();
        break;
    }
    const auto standardButtons = buttons == Buttons::OkCancel
                                     ? QMessageBox::Ok | QMessageBox::Cancel
                                     : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(icon, title, text, standardButtons, m_parent);
    // Enter therefore answers OK, in a confirmation too.
    box.setDefaultButton(QMessageBox::Ok);
    // The wait cursor of a running exchange must not hide the box's buttons.
    const bool overridden = QApplication::overrideCursor() != nullptr;
    if (overridden)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    if (overridden)
        QApplication::restoreOverrideCursor();
    // Escape or the close button counts as Cancel where that button exists; in a box with only OK
    // it counts as OK and gives true.
    return answer == QMessageBox::Ok;
}

bool QtUserPrompts::runOpenDialog(FileDialog &dialog)
{
    QFileDialog box(m_parent);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::AnyFile); // the caller checks that the file exists
    box.setNameFilter(dialog.filter);
    if (!dialog.fileName.isEmpty())
        box.selectFile(dialog.fileName);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    // Written only on acceptance, so a cancelled run leaves the caller's earlier path as it was.
    dialog.fileName = box.selectedFiles().constFirst();
    return true;
}

bool QtUserPrompts::runSaveDialog(FileDialog &dialog)
{
    QFileDialog box(m_parent);
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.setOption(QFileDialog::DontConfirmOverwrite, true);
    box.setNameFilter(dialog.filter);
    box.selectFile(dialog.fileName);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    dialog.fileName = box.selectedFiles().constFirst();
    return true;
}

void QtUserPrompts::showError(const QString &message)
{
    messageBox(Kind::Error, message, Buttons::Ok);
}

QtUserPrompts::QtUserPrompts() = default;
QtUserPrompts::~QtUserPrompts() = default;

bool QtUserPrompts::runFolderDialog(FolderDialog &dialog)
{
    QFileDialog box(m_parent, dialog.caption);
    if (dialog.newFolder) {
        // A name for a folder that is yet to be made.
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setFileMode(QFileDialog::AnyFile);
        box.setOption(QFileDialog::ShowDirsOnly, true);
        box.setLabelText(QFileDialog::Accept, QStringLiteral("Back Up"));
        box.selectFile(dialog.folder);
    } else {
        box.setFileMode(QFileDialog::Directory);
        box.setOption(QFileDialog::ShowDirsOnly, true);
        if (!dialog.folder.isEmpty())
            box.setDirectory(dialog.folder);
    }
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    dialog.folder = box.selectedFiles().constFirst();
    return true;
}

void QtUserPrompts::beginProgress(const QString &title)
{
    // A range of 0 to 0 shows a busy bar until progress() brings the number of steps.
    m_progress = std::make_unique<QProgressDialog>(title, QStringLiteral("Cancel"), 0, 0, m_parent);
    m_progress->setObjectName(QStringLiteral("ProgressDialog"));
    m_progress->setWindowTitle(QApplication::applicationDisplayName());
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(300);
    // Reaching the maximum must neither hide nor reset the dialog, since work may still follow.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // The first value starts the clock for the minimum duration, so work shorter than 300 ms need
    // not flash a dialog.
    m_progress->setValue(0);
    // The wait cursor of the running work must not hide the Cancel button.
    m_arrowCursor = QApplication::overrideCursor() != nullptr;
    if (m_arrowCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
}

bool QtUserPrompts::progress(int step, int steps, const QString &what)
{
    if (!m_progress)
        return true;
    m_progress->setMaximum(steps);
    // With step 3 of 5 the bar stands at 2 while the label says "3 of 5"; qMax keeps a step of 0
    // from giving -1.
    m_progress->setValue(qMax(0, step - 1)); // the step starts; the one before is done
    // The free text goes in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    m_progress->setLabelText(QStringLiteral("%1 of %2: %3").arg(step).arg(steps).arg(what));
    return goOn();
}

bool QtUserPrompts::goOn()
{
    if (!m_progress)
        return true;
    // Without this a click on Cancel would stay queued while the work holds the thread.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void QtUserPrompts::endProgress()
{
    m_progress.reset();
    if (m_arrowCursor)
        QApplication::restoreOverrideCursor();
    // Cleared so that a second endProgress does not pop a cursor this object did not push.
    m_arrowCursor = false;
}

PlanAnswer QtUserPrompts::showPlan(const PlanView &plan)
{
    PlanDialog dialog(plan, m_parent);
    dialog.exec();
    return dialog.answer();
}

void QtUserPrompts::showComparison(const ComparisonView &comparison)
{
    CompareDialog dialog(comparison, m_parent);
    dialog.exec();
}
