#include "ui/StoredFilesPanel.h"

#include "ui/WindowSession.h"
#include "ui_Main.h"

#include <QLabel>

namespace {

// Stands in the list for a free slot, and is compared with the selected text to tell whether there
// is a product to read.
const QString kAvailable = QStringLiteral("Available");

} // namespace

StoredFilesPanel::StoredFilesPanel(WindowSession &window, Ui::TMainForm &form, QLabel *filePanel,
                                   QLabel *slotPanel, QObject *parent)
    : QObject(parent), m_window(window), m_form(form), m_filePanel(filePanel),
      m_slotPanel(slotPanel)
{
    wireEvents();
}

void StoredFilesPanel::wireEvents()
{
    // A radio button's handler runs when it becomes checked, by the user or by
    // the program, inside the program's call; unchecking runs nothing.
    const std::pair<QRadioButton *, void (StoredFilesPanel::*)(QObject *)> radios[] = {
        {m_form.ProductRadioButton, &StoredFilesPanel::ProductRadioButtonClick},
        {m_form.CalibrationRadioButton, &StoredFilesPanel::CalibrationRadioButtonClick},
        {m_form.DiagnosticRadioButton, &StoredFilesPanel::DiagnosticRadioButtonClick},
        {m_form.LanguageRadioButton, &StoredFilesPanel::LanguageRadioButtonClick},
        {m_form.NormalizationRadioButton, &StoredFilesPanel::NormalizationRadioButtonClick},
        {m_form.KeyRadioButton, &StoredFilesPanel::KeyRadioButtonClick},
    };
    for (const auto &[button, handler] : radios) {
        connect(button, &QRadioButton::toggled, this,
                [this, button = button, handler = handler](bool checked) {
                    if (checked)
                        m_window.guarded([&] { (this->*handler)(button); });
                });
    }
    const std::pair<QAbstractButton *, void (StoredFilesPanel::*)(QObject *)> buttons[] = {
        {m_form.ReadButton, &StoredFilesPanel::ReadButtonClick},
        {m_form.DeleteProductFileButton, &StoredFilesPanel::DeleteProductFileButtonClick},
    };
    for (const auto &[button, handler] : buttons) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button = button, handler = handler] {
                    m_window.guarded([&] { (this->*handler)(button); });
                });
    }
    // Only the user's pick or typing raises the list's change event.
    connect(m_form.TntProductComboBox, &TTntComboBox::Change, this, [this] {
        m_window.guarded([this] { TntProductComboBoxChange(m_form.TntProductComboBox); });
    });
}

SlotNumber StoredFilesPanel::chosenSlot() const
{
    // Item i of the list is slot i + 1; with nothing chosen the index is -1 and
    // the slot 0, which the tester gets as 255.
    return SlotNumber{m_form.TntProductComboBox->currentIndex() + 1};
}

bool StoredFilesPanel::readIntoViewer(FileKind kind, SlotNumber slot)
{
    TesterSession &session = m_window.session();
    // Once the session has been stopped nothing more is sent, and the viewer keeps what it shows.
    if (session.isStopped())
        return false;
    m_form.DataViewer->Clear();
    m_window.showBanner(QStringLiteral("  Accessing The KVL..."));
    const TesterLink::TextReply reply = session.readStored(kind, slot);
    // A reply that fails is told with the banner still up, which goes once the
    // box is closed; a request that never went out leaves the banner as it was.
    const bool ok = m_window.exchangeOk(reply.error);
    if (!TesterLink::failedBeforeWrite(reply.error))
        m_window.hideBanner();
    // ReadFailed counts as ok in exchangeOk and goes on to show its empty reply; after the other
    // errors the viewer stays cleared.
    if (!ok)
        return false;
    m_form.DataViewer->SetLines(reply.lines());
    m_form.DataViewer->SetCaretAtStart();
    return true;
}

QString StoredFilesPanel::selectProduct(SlotNumber slot)
{
    const TesterLink::TextReply reply = m_window.session().selectProduct(slot);
    m_window.exchangeOk(reply.error);
    return reply.lines().constFirst();
}

void StoredFilesPanel::ReadButtonClick(QObject *)
{
    if (!m_window.session().isHeld()) {
        m_window.showWarning(QStringLiteral("KVL must be connected and On.\n"));
        return;
    }
    const WindowSession::Exchange busy(m_window);
    const std::pair<QRadioButton *, FileKind> buttons[] = {
        {m_form.ProductRadioButton, FileKind::Product},
        {m_form.CalibrationRadioButton, FileKind::Calibration},
        {m_form.DiagnosticRadioButton, FileKind::Diagnostic},
        {m_form.LanguageRadioButton, FileKind::Language},
        {m_form.NormalizationRadioButton, FileKind::Normalization},
        {m_form.KeyRadioButton, FileKind::Key},
    };
    // Reads for the first checked button and returns. When the checked one is skipped as disabled,
    // the loop runs out and the viewer and panel stay as they were.
    for (const auto &[button, kind] : buttons) {
        const FileKindInfo &info = fileKindInfo(kind);
        // A kind read only in Engineering Mode has its button enabled only then.
        if (!button->isChecked() || (info.engineeringRead && !button->isEnabled()))
            continue;
        // The panel names the file by its name line, once read; a kind without one clears it first.
        if (info.nameLine < 0)
            m_filePanel->setText(QString());
        // The result is not needed: an exchange that fails here leaves the viewer cleared, so the
        // name line reads as empty text and the panel gets a single space.
        readIntoViewer(kind, info.inSlots ? chosenSlot() : SlotNumber{});
        if (info.nameLine >= 0)
            m_filePanel->setText(QStringLiteral(" ") + m_form.DataViewer->Line(info.nameLine));
        return;
    }
}

void StoredFilesPanel::ProductRadioButtonClick(QObject *Sender)
{
    if (m_suppressProductClick)
        return;
    // With nothing selected the text is empty, which differs from kAvailable, so that case reads
    // too, with slot 0.
    if (m_form.TntProductComboBox->SelectedText() != kAvailable)
        ReadButtonClick(Sender);
    else
        m_form.DataViewer->Clear(); // an empty slot: nothing to read
}

void StoredFilesPanel::CalibrationRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void StoredFilesPanel::DiagnosticRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void StoredFilesPanel::LanguageRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void StoredFilesPanel::NormalizationRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void StoredFilesPanel::KeyRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

// setChecked runs the toggled handler inside the call, so the flag has to be up only for that one
// line. It is left down afterwards, whatever it was before.
void StoredFilesPanel::checkProductRadioButtonQuietly()
{
    m_suppressProductClick = true;
    m_form.ProductRadioButton->setChecked(true);
    m_suppressProductClick = false;
}

void StoredFilesPanel::RefreshProductList(Listing listing)
{
    TTntComboBox *list = m_form.TntProductComboBox;
    checkProductRadioButtonQuietly();
    // The panel has always read the count as a signed byte: 255 gives "0 of -1".
    const TesterLink::Listing found =
        m_window.session().listSlots(ReportProtocol::SlotCountByte::Signed);
    m_window.exchangeOk(found.error);
    list->ClearAll();
    // Added in one go: the list lays itself out once, not once per slot.
    QStringList items;
    for (const TesterLink::Slot &slot : found.entries) {
        if (slot.isFree()) {
            items << kAvailable;
            continue;
        }
        list->setEditText(QString());
        if (slot.hadEscape)
            list->SetFontCharset(161);
        items << slot.name;
    }
    list->addItems(items);
    m_slotPanel->setText(QStringLiteral(" %1 of %2 Product files stored.")
                             .arg(found.usedSlots())
                             .arg(found.slotCount));
    list->setCurrentIndex(0);
    if (listing == Listing::AfterConnecting)
        return;
    if (list->SelectedText() != kAvailable) {
        readIntoViewer(FileKind::Product, SlotNumber{1});
        m_filePanel->setText(QStringLiteral(" ") +
                             m_form.DataViewer->Line(fileKindInfo(FileKind::Product).nameLine));
    } else {
        m_form.DataViewer->Clear();
        m_filePanel->setText(QString());
    }
}

void StoredFilesPanel::TntProductComboBoxChange(QObject *Sender)
{
    const WindowSession::Exchange busy(m_window);
    // Keeps setChecked from starting a read of its own before the tester has been told the new
    // slot. ReadButtonClick below is called directly, so the flag does not stop it.
    m_suppressProductClick = true;
    m_form.ProductRadioButton->setChecked(true);
    // For a free slot this answer stays in the panel, as no read follows to replace it.
    m_filePanel->setText(QStringLiteral(" ") + selectProduct(chosenSlot()));
    if (m_form.TntProductComboBox->SelectedText() != kAvailable)
        ReadButtonClick(Sender);
    else
        m_form.DataViewer->Clear();
    m_suppressProductClick = false;
}

void StoredFilesPanel::DeleteProductFileButtonClick(QObject *)
{
    // Taken before the question: if the tester is unplugged, or another one comes, while the box
    // is open, the number no longer matches and nothing is deleted.
    const quint64 held = m_window.session().generation();
    if (!m_window.confirm(QStringLiteral("Are you sure you want to PERMANENTLY DELETE this\n") +
                          QStringLiteral("product file from the unit?")))
        return;
    if (!m_window.stillHeld(held))
        return;
    // Begun after the question, so that the window is not marked busy while the user decides.
    const WindowSession::Exchange busy(m_window);
    m_window.exchangeOk(m_window.session().deleteProduct(chosenSlot()));
    // Runs whatever the delete returned, and moves the selection back to the first slot.
    RefreshProductList();
}

void StoredFilesPanel::clear()
{
    m_filePanel->setText(QString());
    m_slotPanel->setText(QString());
    // Emptying the list from code raises no Change, so no exchange is started from here.
    m_form.TntProductComboBox->ClearAll();
    m_form.DataViewer->Clear();
}
