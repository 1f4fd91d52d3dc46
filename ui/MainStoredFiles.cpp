// Reading the tester's stored files into the viewer, and its product slots.
#include "Main.h"

#include "device/ReportProtocol.h"
#include "files/Defines.h"

namespace {

const QString kAvailable = QStringLiteral("Available");

} // namespace

void TMainForm::ReadButtonClick(QObject *)
{
    if (!Connected) {
        showWarning(QStringLiteral("KVL must be connected and On.\n"));
        return;
    }
    using RP = ReportProtocol::RequestCode;
    const auto read = [this](int requestCode, int argument) {
        SendCommand(ReportProtocol::RequestReport, requestCode, true, true, argument);
    };
    if (ProductRadioButton->isChecked()) {
        read(RP::ReadProduct, TntProductComboBox->ItemIndex());
        SetPanelText(1, QStringLiteral(" ") + DataViewer->Line(2));
    } else if (CalibrationRadioButton->isChecked()) {
        SetPanelText(1, QString());
        read(RP::ReadCalibration, 0);
    } else if (DiagnosticRadioButton->isChecked()) {
        SetPanelText(1, QString());
        read(RP::ReadDiagnostic, 0);
    } else if (LanguageRadioButton->isChecked()) {
        read(RP::ReadLanguage, 0);
        SetPanelText(1, QStringLiteral(" ") + DataViewer->Line(1));
    } else if (NormalizationRadioButton->isChecked()) {
        SetPanelText(1, QString());
        read(RP::ReadNormalization, 0);
    } else if (KeyRadioButton->isEnabled() && KeyRadioButton->isChecked()) {
        SetPanelText(1, QString());
        read(RP::ReadKey, 0);
    }
}

void TMainForm::ProductRadioButtonClick(QObject *Sender)
{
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
    SendCommand(ReportProtocol::RequestReport, ReportProtocol::ProductSlotCount, false, true, 0);
    TntProductComboBox->ClearAll();
    FreeProductSlots = ProductSlotCount;
    for (int i = 0; i < ProductSlotCount; ++i) {
        SendCommand(ReportProtocol::RequestReport, ReportProtocol::ProductName, false, true, i);
        const QString line0 = ScratchPad->Line(0);
        if (line0.isEmpty()) {
            TntProductComboBox->AddItem(kAvailable);
            continue;
        }
        TntProductComboBox->SetEditText(QString());
        const DecodedProductName decoded = decodeProductName(line0);
        if (decoded.hadEscape)
            TntProductComboBox->SetFontCharset(161);
        TntProductComboBox->AddItem(decoded.name);
        if (FreeProductSlots > 0)
            --FreeProductSlots;
    }
    SetPanelText(2, QStringLiteral(" %1 of %2 Product files stored.")
                        .arg(ProductSlotCount - FreeProductSlots)
                        .arg(ProductSlotCount));
    TntProductComboBox->SetItemIndex(0);
    if (FirstListing) {
        FirstListing = false;
        return;
    }
    if (TntProductComboBox->SelectedText() != kAvailable) {
        SendCommand(ReportProtocol::RequestReport, ReportProtocol::ReadProduct, true, true, 0);
        SetPanelText(1, QStringLiteral(" ") + DataViewer->Line(2));
    } else {
        DataViewer->Clear();
        SetPanelText(1, QString());
    }
}

void TMainForm::TntProductComboBoxChange(QObject *Sender)
{
    SuppressProductClick = true;
    ProductRadioButton->setChecked(true);
    SendCommand(ReportProtocol::RequestReport, ReportProtocol::SelectProduct, false, true,
                TntProductComboBox->ItemIndex());
    SetPanelText(1, QStringLiteral(" ") + ScratchPad->Line(0));
    if (TntProductComboBox->SelectedText() != kAvailable)
        ReadButtonClick(Sender);
    else
        DataViewer->Clear();
    SuppressProductClick = false;
}

void TMainForm::DeleteProductFileButtonClick(QObject *)
{
    if (!confirm(QStringLiteral("Are you sure you want to PERMANENTLY DELETE this\n") +
                 QStringLiteral("product file from the unit?")))
        return;
    SendCommand(ReportProtocol::RequestReport, ReportProtocol::DeleteProduct, false, true,
                TntProductComboBox->ItemIndex());
    RefreshProductList();
}
