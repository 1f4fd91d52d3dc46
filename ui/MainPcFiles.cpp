// Opening a PC file into the viewer, saving the viewer to the PC, and sending
// the viewer's file to the tester.
#include "ui/Main.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"
#include "files/PcFile.h"
#include "files/SafeSave.h"
#include "tester/SendCheck.h"
#include "ui/BusyCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The first line names the failure and the file; a second line gives the
// system's own reason, and only when it gave one.
QString fileErrorText(const char *format, const QString &fileName, int error)
{
    QString text = QString::fromLatin1(format).arg(QDir::toNativeSeparators(fileName));
    if (error != 0)
        text += QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(error));
    return text;
}

} // namespace

void TMainForm::OpenClick(QObject *)
{
    if (!m_prompts->runOpenDialog(PCFileOpenDialog))
        return;
    const QString fileName = PCFileOpenDialog.fileName;
    if (!QFileInfo::exists(fileName)) {
        m_prompts->messageBox(UserPrompts::Kind::Information,
                              QStringLiteral("File Doesn't Exist... "),
                              UserPrompts::Buttons::OkCancel);
        return;
    }
    // Only a regular file is opened: a named pipe or a device could block the
    // window for good. The system's reason is added where it gave one.
    const PcFile::Loaded loaded = PcFile::load(fileName);
    if (!loaded.ok()) {
        m_prompts->showError(fileErrorText("Cannot open file %1", fileName, loaded.error));
        return;
    }
    const QByteArray &bytes = loaded.bytes;
    const PcFile::Check check = PcFile::check(bytes);
    if (!PcFile::isTaken(check)) {
        showWarning(PcFile::warning(check));
        return;
    }
    DataViewer->SetText(ansiToText(bytes));
    if (check == PcFile::Check::UnknownKind)
        showWarning(PcFile::warning(check));
    uncheckRadioButton(ProductRadioButton);
    uncheckRadioButton(CalibrationRadioButton);
    uncheckRadioButton(DiagnosticRadioButton);
    uncheckRadioButton(LanguageRadioButton);
    uncheckRadioButton(NormalizationRadioButton);
    if (!KeyRadioButton->isHidden())
        uncheckRadioButton(KeyRadioButton);
}

void TMainForm::FileOpenButtonClick(QObject *Sender)
{
    OpenClick(Sender);
}

void TMainForm::Save1Click(QObject *)
{
    SaveDialog.fileName = defaultSaveName([this](int line) { return DataViewer->Line(line); });
    if (!m_prompts->runSaveDialog(SaveDialog))
        return;
    const QString fileName = SaveDialog.fileName;
    const QFileInfo info(fileName);
    // A folder cannot take the text: said at once, not after asking to overwrite it.
    if (info.isDir()) {
        m_prompts->showError(fileErrorText("Cannot create file %1", fileName, EISDIR));
        return;
    }
    if (info.exists() &&
        !confirm(QStringLiteral("Over write File:") + fileName + QStringLiteral("?\n")))
        return;
    const SafeSave::Outcome outcome = SafeSave::save(fileName, textToAnsi(DataViewer->Text()));
    switch (outcome.stage) {
    case SafeSave::Stage::Done:
        break;
    case SafeSave::Stage::CannotCreate:
        m_prompts->showError(fileErrorText("Cannot create file %1", fileName, outcome.error));
        break;
    case SafeSave::Stage::CannotWrite: {
        QString text = fileErrorText("Cannot write file %1", fileName, outcome.error);
        if (outcome.existed && outcome.unchanged)
            text += QStringLiteral("\nThe file on disk was not changed");
        m_prompts->showError(text);
        break;
    }
    }
}

void TMainForm::SendFileButtonClick(QObject *)
{
    const quint64 held = m_session->generation();
    if (!confirm(QStringLiteral("Send the contents of the File Viewer to the KVL?\n")))
        return;
    if (!stillHeld(held))
        return;
    const auto kind = kindOf(DataViewer->Line(0), AllKindsOrder);
    const QByteArray bytes = textToAnsi(DataViewer->Text());
    std::optional<BusyCursor> busy;
    // Up once the file passed the send check, just before it is written.
    const auto showSending = [&] {
        busy.emplace();
        showBanner(QStringLiteral(" Sending File To The KVL..."));
        return true;
    };
    const TesterSession::Sent sent = m_session->send(kind, bytes, EngineeringMode, showSending);
    switch (sent.check.refusal) {
    case SendRefusal::None:
        break;
    case SendRefusal::NoFreeSlot:
        showWarning(QStringLiteral("No more Product files can be stored.\n") +
                    QStringLiteral("One or more Product files must be deleted before more "
                                   "Product files can be downloaded to the unit."));
        return;
    case SendRefusal::UnknownKind:
    case SendRefusal::NeedsEngineering:
    case SendRefusal::NeverSent:
        showWarning(QStringLiteral("File is invalid and can not be written to the KVL."));
        return;
    case SendRefusal::EmptyName:
        // The tester would keep it and list its slot as free.
        showWarning(QStringLiteral("The product name (line 3) is empty once the KVL drops the "
                                   "characters it does not keep, so the KVL would show its "
                                   "slot as Available. File is not written to the KVL."));
        return;
    case SendRefusal::TooLarge:
        // A file travels in one report and is never split.
        showWarning(QStringLiteral("File is too large for the KVL: it holds %1 bytes, and "
                                   "the KVL takes at most %2 bytes in one file.")
                        .arg(sent.check.size)
                        .arg(sent.check.capacity));
        return;
    }
    // Down as soon as the write is done, before the listing that may follow.
    if (!TesterLink::failedBeforeWrite(sent.error))
        CommunicationText->setVisible(false);
    exchangeOk(sent.error);
    if (kind == FileKind::Product || kind == FileKind::Key) {
        RefreshProductList();
        showIdentity();
    }
    CommunicationText->setVisible(false);
}

void TMainForm::Timer1Timer(QObject *)
{
    const auto kind = kindOf(DataViewer->Line(0), AllKindsOrder);
    SendFileButton->setEnabled(m_session->isHeld() &&
                               checkKind(kind, EngineeringMode) == SendRefusal::None);
}
