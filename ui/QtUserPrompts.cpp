#include "ui/QtUserPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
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
    box.setDefaultButton(QMessageBox::Ok);
    // The wait cursor of a running exchange must not hide the box's buttons.
    const bool overridden = QApplication::overrideCursor() != nullptr;
    if (overridden)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    if (overridden)
        QApplication::restoreOverrideCursor();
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
