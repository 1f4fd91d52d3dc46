#include "ui/PcFilesPanel.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"
#include "files/FileText.h"
#include "files/PcFile.h"
#include "files/SafeSave.h"
#include "files/SystemError.h"
#include "tester/SendCheck.h"
#include "ui/WindowSession.h"
#include "ui_Main.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// The first line names the failure and the file; a second line gives the
// system's own reason, and only when it gave one.
QString fileErrorText(const char *format, const QString &fileName, std::error_code error)
{
    QString text = QString::fromLatin1(format).arg(QDir::toNativeSeparators(fileName));
    if (error)
        text += QLatin1Char('\n') + systemMessage(error);
    return text;
}

void uncheckRadioButton(QRadioButton *button)
{
    // Qt will not uncheck the checked button of an exclusive set, so the set
    // is opened for the moment; unchecking runs no handler.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

} // namespace

PcFilesPanel::PcFilesPanel(WindowSession &window, Ui::TMainForm &form, QObject *parent)
    : QObject(parent), m_window(window), m_form(form)
{
    wireEvents();
}

void PcFilesPanel::wireEvents()
{
    const auto guard = [this](void (PcFilesPanel::*handler)(QObject *), QObject *sender) {
        return [this, handler, sender] { m_window.guarded([&] { (this->*handler)(sender); }); };
    };
    connect(m_form.FileOpenButton, &QAbstractButton::clicked, this,
            guard(&PcFilesPanel::FileOpenButtonClick, m_form.FileOpenButton));
    connect(m_form.SendFileButton, &QAbstractButton::clicked, this,
            guard(&PcFilesPanel::SendFileButtonClick, m_form.SendFileButton));
    connect(m_form.Open, &QAction::triggered, this, guard(&PcFilesPanel::OpenClick, m_form.Open));
    connect(m_form.Save1, &QAction::triggered, this,
            guard(&PcFilesPanel::Save1Click, m_form.Save1));
}

void PcFilesPanel::startTimer()
{
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(Timer1Interval);
    connect(m_timer1, &QTimer::timeout, this,
            [this] { m_window.guarded([this] { Timer1Timer(m_timer1); }); });
    m_timer1->start();
}

void PcFilesPanel::OpenClick(QObject *)
{
    UserPrompts &prompts = m_window.prompts();
    if (!prompts.runOpenDialog(PCFileOpenDialog))
        return;
    const QString fileName = PCFileOpenDialog.fileName;
    // Only a regular file is opened: a named pipe or a device could block the
    // window for good. The system's reason is added where it gave one.
    const PcFile::Loaded loaded = PcFile::load(fileName);
    // A device name (NUL on Windows) is there to open, though no file of that name exists.
    if (!loaded.notRegular && !QFileInfo::exists(fileName)) {
        prompts.messageBox(UserPrompts::Kind::Information, QStringLiteral("File Doesn't Exist... "),
                           UserPrompts::Buttons::OkCancel);
        return;
    }
    if (!loaded.ok()) {
        prompts.showError(fileErrorText("Cannot open file %1", fileName, loaded.error));
        return;
    }
    const QByteArray &bytes = loaded.bytes;
    const PcFile::Check check = PcFile::check(bytes);
    if (!PcFile::isTaken(check)) {
        m_window.showWarning(PcFile::warning(check));
        return;
    }
    m_form.DataViewer->SetText(ansiToText(bytes));
    if (check == PcFile::Check::UnknownKind)
        m_window.showWarning(PcFile::warning(check));
    uncheckRadioButton(m_form.ProductRadioButton);
    uncheckRadioButton(m_form.CalibrationRadioButton);
    uncheckRadioButton(m_form.DiagnosticRadioButton);
    uncheckRadioButton(m_form.LanguageRadioButton);
    uncheckRadioButton(m_form.NormalizationRadioButton);
    if (!m_form.KeyRadioButton->isHidden())
        uncheckRadioButton(m_form.KeyRadioButton);
}

void PcFilesPanel::FileOpenButtonClick(QObject *Sender)
{
    OpenClick(Sender);
}

void PcFilesPanel::Save1Click(QObject *)
{
    UserPrompts &prompts = m_window.prompts();
    TMemo *viewer = m_form.DataViewer;
    SaveDialog.fileName = defaultSaveName([viewer](int line) { return viewer->Line(line); });
    if (!prompts.runSaveDialog(SaveDialog))
        return;
    const QString fileName = SaveDialog.fileName;
    const QFileInfo info(fileName);
    // A folder cannot take the text: said at once, not after asking to overwrite it.
    if (info.isDir()) {
        prompts.showError(fileErrorText("Cannot create file %1", fileName,
                                        std::make_error_code(std::errc::is_a_directory)));
        return;
    }
    if (info.exists() &&
        !m_window.confirm(QStringLiteral("Over write File:") + QDir::toNativeSeparators(fileName) +
                          QStringLiteral("?\n")))
        return;
    const SafeSave::Outcome outcome = SafeSave::save(fileName, textToAnsi(viewer->Text()));
    switch (outcome.stage) {
    case SafeSave::Stage::Done:
        break;
    case SafeSave::Stage::CannotCreate:
        prompts.showError(fileErrorText("Cannot create file %1", fileName, outcome.error));
        break;
    case SafeSave::Stage::CannotWrite: {
        QString text = fileErrorText("Cannot write file %1", fileName, outcome.error);
        if (outcome.existed && outcome.unchanged)
            text += QStringLiteral("\nThe file on disk was not changed");
        prompts.showError(text);
        break;
    }
    }
}

void PcFilesPanel::SendFileButtonClick(QObject *)
{
    TesterSession &session = m_window.session();
    const quint64 held = session.generation();
    if (!m_window.confirm(QStringLiteral("Send the contents of the File Viewer to the KVL?\n")))
        return;
    if (!m_window.stillHeld(held))
        return;
    // The viewer's lines are the file: what it shows is what is sent.
    const FileText file = FileText::fromLines(m_form.DataViewer->Lines());
    const std::optional<FileKind> kind = file.kind;
    std::optional<WindowSession::Exchange> busy;
    // Up once the file passed the send check, just before it is written.
    const auto showSending = [&] {
        busy.emplace(m_window);
        m_window.showBanner(QStringLiteral(" Sending File To The KVL..."));
        return true;
    };
    const TesterSession::Sent sent = session.send(file, m_window.engineeringMode(), showSending);
    switch (sent.check.refusal) {
    case SendRefusal::None:
        break;
    case SendRefusal::NoFreeSlot:
        m_window.showWarning(QStringLiteral("No more Product files can be stored.\n") +
                             QStringLiteral("One or more Product files must be deleted before "
                                            "more Product files can be downloaded to the unit."));
        return;
    case SendRefusal::UnknownKind:
    case SendRefusal::NeedsEngineering:
    case SendRefusal::NeverSent:
        m_window.showWarning(QStringLiteral("File is invalid and can not be written to the KVL."));
        return;
    case SendRefusal::EmptyName:
        // The tester would keep it and list its slot as free.
        m_window.showWarning(
            QStringLiteral("The product name (line 3) is empty once the KVL drops the "
                           "characters it does not keep, so the KVL would show its "
                           "slot as Available. File is not written to the KVL."));
        return;
    case SendRefusal::TooLarge:
        // A file travels in one report and is never split.
        m_window.showWarning(QStringLiteral("File is too large for the KVL: it holds %1 bytes, "
                                            "and the KVL takes at most %2 bytes in one file.")
                                 .arg(sent.check.size)
                                 .arg(sent.check.capacity));
        return;
    }
    // Down as soon as the write is done, before the listing that may follow.
    if (!TesterLink::failedBeforeWrite(sent.error))
        m_window.hideBanner();
    m_window.exchangeOk(sent.error);
    // A product takes a slot, a key file renames the tester: both are read again.
    if (kind && (fileKindInfo(*kind).inSlots || fileKindInfo(*kind).namesTester))
        emit testerFilesChanged();
    m_window.hideBanner();
}

void PcFilesPanel::Timer1Timer(QObject *)
{
    const auto kind = kindOf(m_form.DataViewer->Line(0), AllKindsOrder);
    m_form.SendFileButton->setEnabled(m_window.session().isHeld() &&
                                      checkKind(kind, m_window.engineeringMode()) ==
                                          SendRefusal::None);
}
