// Reading the tester's stored files into the viewer, and its product slots.
#include "ui/Main.h"

#include "files/FileKinds.h"
#include "ui/BusyCursor.h"

namespace {

// Both the item text of a free slot and the marker the handlers compare the selection with, so the
// two uses must stay the same string.
const QString kAvailable = QStringLiteral("Available");

} // namespace

// The checked radio button picks the file, so a caller must set the button first; with none
// checked nothing is read.
void TMainForm::ReadButtonClick(QObject *)
{
    if (!m_session->isHeld()) {
        showWarning(QStringLiteral("KVL must be connected and On.\n"));
        return;
    }
    const BusyCursor busy;
    if (ProductRadioButton->isChecked()) {
        readIntoViewer(FileKind::Product, TntProductComboBox->currentIndex());
        // Set after the read, because the name comes from the viewer: lines count from 0, so
        // Line(2) is the file's third line.
        SetPanelText(1, QStringLiteral(" ") + DataViewer->Line(2));
    } else if (CalibrationRadioButton->isChecked()) {
        SetPanelText(1, QString());
        readIntoViewer(FileKind::Calibration);
    } else if (DiagnosticRadioButton->isChecked()) {
        SetPanelText(1, QString());
        readIntoViewer(FileKind::Diagnostic);
    } else if (LanguageRadioButton->isChecked()) {
        readIntoViewer(FileKind::Language);
        SetPanelText(1, QStringLiteral(" ") + DataViewer->Line(1));
    } else if (NormalizationRadioButton->isChecked()) {
        SetPanelText(1, QString());
        readIntoViewer(FileKind::Normalization);
    } else if (KeyRadioButton->isEnabled() && KeyRadioButton->isChecked()) {
        SetPanelText(1, QString());
        readIntoViewer(FileKind::Key);
    }
}

void TMainForm::ProductRadioButtonClick(QObject *Sender)
{
    // TntProductComboBoxChange does its own read; a call of this handler while it runs would read
    // the slot a second time.
    if (SuppressProductClick)
        return;
    if (TntProductComboBox->SelectedText() != kAvailable)
        ReadButtonClick(Sender);
    else
        DataViewer->Clear(); // an empty slot: nothing to read
}

void TMainForm::CalibrationRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void TMainForm::DiagnosticRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void TMainForm::LanguageRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void TMainForm::NormalizationRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void TMainForm::KeyRadioButtonClick(QObject *Sender)
{
    ReadButtonClick(Sender);
}

void TMainForm::RefreshProductList()
{
    checkProductRadioButtonQuietly();
    const TesterLink::Listing listing = m_session->listSlots();
    exchangeOk(listing.error);
    TntProductComboBox->ClearAll();
    // Added in one go: the list lays itself out once, not once per slot.
    QStringList items;
    // The combo box index is later passed on as the slot number, so each entry adds exactly one
    // item, free ones included. With entries "A", free, "B", the items are "A", "Available", "B",
    // and index 2 still means the slot of "B".
    for (const TesterLink::Slot &slot : listing.entries) {
        if (slot.isFree()) {
            items << kAvailable;
            continue;
        }
        TntProductComboBox->setEditText(QString());
        if (slot.hadEscape)
            TntProductComboBox->SetFontCharset(161);
        items << slot.name;
    }
    TntProductComboBox->addItems(items);
    SetPanelText(2, QStringLiteral(" %1 of %2 Product files stored.")
                        .arg(listing.usedSlots())
                        .arg(listing.slotCount));
    TntProductComboBox->setCurrentIndex(0);
    // Set when a tester has just been taken: that listing only fills the list. Later ones, after a
    // send or a delete, go on and load slot 0 into the viewer.
    if (FirstListing) {
        FirstListing = false;
        return;
    }
    if (TntProductComboBox->SelectedText() != kAvailable) {
        readIntoViewer(FileKind::Product, 0);
        SetPanelText(1, QStringLiteral(" ") + DataViewer->Line(2));
    } else {
        DataViewer->Clear();
        SetPanelText(1, QString());
    }
}

void TMainForm::TntProductComboBoxChange(QObject *Sender)
{
    const BusyCursor busy;
    SuppressProductClick = true;
    ProductRadioButton->setChecked(true);
    // The reply's first line goes to the panel and stays there for a free slot; for a stored
    // product ReadButtonClick then replaces it with the name from the viewer.
    SetPanelText(1, QStringLiteral(" ") + selectProduct(TntProductComboBox->currentIndex()));
    if (TntProductComboBox->SelectedText() != kAvailable)
        ReadButtonClick(Sender);
    else
        DataViewer->Clear();
    SuppressProductClick = false;
}

void TMainForm::DeleteProductFileButtonClick(QObject *)
{
    // Noted before the box opens, so that a tester swapped while the question is up does not lose
    // a file the user never chose.
    const quint64 held = m_session->generation();
    if (!confirm(QStringLiteral("Are you sure you want to PERMANENTLY DELETE this\n") +
                 QStringLiteral("product file from the unit?")))
        return;
    if (!stillHeld(held))
        return;
    const BusyCursor busy;
    exchangeOk(m_session->deleteProduct(TntProductComboBox->currentIndex()));
    RefreshProductList();
}
