// The main window's link to the tester: every exchange, the HID notifications,
// the ping and the controls that need a held tester.
#include "ui/Main.h"

#include "device/ReportProtocol.h"
#include "files/AnsiText.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {

// The wait cursor for as long as an exchange blocks the window.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

const QString kFailureText =
    QStringLiteral("Could not allocate enough memory.  Close all other programs currently\n") +
    QStringLiteral("running on your PC and restart this application.") +
    QStringLiteral("\nThis application will close when the Ok button is pressed");

// Linux gives HID devices to root only, unless a udev rule says otherwise.
const QString kPermissionText =
    QStringLiteral("The KVL was found, but this user is not allowed to open it.\n"
                   "Install the udev rule that comes with this program:\n"
                   "  sudo cp 70-kvl-utility.rules /etc/udev/rules.d/\n"
                   "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
                   "then unplug the KVL and plug it in again.");

} // namespace

void TMainForm::exchangeFailed()
{
    // One box, then the program ends; later exchanges before the end stay silent.
    if (m_terminateRequested)
        return;
    m_terminateRequested = true;
    showWarning(kFailureText);
    emit applicationTerminateRequested();
}

void TMainForm::SendCommand(int Command, int RequestCode, bool ShowInViewer, bool WantReply,
                            int Argument)
{
    if (m_terminateRequested)
        return;
    const WaitCursor waitCursor;
    if (ShowInViewer) {
        DataViewer->Clear();
        CommunicationText->setText(QStringLiteral("  Accessing The KVL..."));
        CommunicationText->setVisible(true);
        // Painted now: the window cannot paint while the exchange blocks.
        CommunicationText->repaint();
    }
    if (!Device) {
        exchangeFailed();
        return;
    }
    const HidCaps caps = Device->GetCaps();
    if (caps.OutputReportByteLength < ReportProtocol::MinimumReportLength ||
        caps.InputReportByteLength < ReportProtocol::MinimumReportLength) {
        exchangeFailed();
        return;
    }
    const quint8 command = quint8(Command & 0xFF);
    QByteArray report;
    if (Command == ReportProtocol::RequestReport) {
        report = ReportProtocol::requestReport(caps.OutputReportByteLength,
                                               quint8(RequestCode & 0xFF), Argument);
    } else {
        const auto written = ReportProtocol::writeReport(caps.OutputReportByteLength, command,
                                                         textToAnsi(DataViewer->Text()));
        // Never written past its end; the send button's handler refuses such a
        // file with a message before it gets here.
        if (!written) {
            CommunicationText->setVisible(false);
            return;
        }
        report = *written;
    }
    // The tester's answer, not the write's result, tells whether it went through.
    Device->WriteFile(report);
    if (WantReply)
        ReadReply(RequestCode, ShowInViewer);
    CommunicationText->setVisible(false);
}

void TMainForm::ReadReply(int RequestCode, bool ShowInViewer)
{
    if (!Device) {
        exchangeFailed();
        return;
    }
    const HidCaps caps = Device->GetCaps();
    if (caps.InputReportByteLength < ReportProtocol::MinimumReportLength) {
        exchangeFailed();
        return;
    }
    QByteArray reply(caps.InputReportByteLength, '\0');
    const HidReadResult result = Device->ReadFile(reply, ReplyTimeoutMs);
    if (result == HidReadResult::Timeout) {
        exchangeFailed();
        return;
    }
    if (result == HidReadResult::Error)
        reply.fill('\0', caps.InputReportByteLength); // reads as an empty reply
    reply.resize(caps.InputReportByteLength, '\0');

    if (RequestCode == ReportProtocol::ProductSlotCount) {
        ProductSlotCount = ReportProtocol::slotCount(reply);
        return;
    }
    // The deletion status in byte 1 is not acted upon; the list is read again.
    if (RequestCode == ReportProtocol::DeleteProduct)
        return;
    ReplyText = ReportProtocol::replyText(reply);
    TMemo *target = ShowInViewer ? DataViewer : ScratchPad;
    target->Clear();
    target->Add(ReplyText);
    if (ShowInViewer)
        DataViewer->SetCaretAtStart();
}

void TMainForm::JvHidDeviceControllerDeviceChange(QObject *)
{
    JvHidDeviceController->Enumerate();
}

bool TMainForm::JvHidDeviceControllerEnumerate(TJvHidDevice *HidDev, int)
{
    // While the tester is held, reports of other devices change nothing, and
    // the held tester reported again keeps its hold without a new listing.
    if (Connected) {
        if (HidDev == Device) {
            SetPanelText(0, QStringLiteral(" KVL Connected"));
            EnableDeviceControls(true);
        }
        return true;
    }
    SetPanelText(0, QStringLiteral(" USB Device Detected"));
    if (HidDev->VendorID() != KvlVendorId || HidDev->ProductID() != KvlProductId) {
        SetPanelText(0, QStringLiteral(" KVL Not Connected"));
        EnableDeviceControls(false);
        return true;
    }
    SetPanelText(0, QStringLiteral(" KVL Connected"));
    Connected = JvHidDeviceController->CheckOutByID(Device, KvlVendorId, KvlProductId);
    if (Connected) {
        // A tester this user may not open: say how to fix it, once, and let it go.
        Device->GetCaps();
        if (Device->OpenError() == HidOpenError::PermissionDenied) {
            const QString path = Device->Path();
            JvHidDeviceController->CheckIn(Device);
            Connected = false;
            if (!m_permissionWarned.contains(path)) {
                m_permissionWarned << path;
                showWarning(kPermissionText);
            }
        }
    }
    if (!Connected) {
        SetPanelText(0, QStringLiteral(" KVL Not Connected"));
        EnableDeviceControls(false);
        return true;
    }
    FirstListing = true;
    RefreshProductList();
    SendCommand(ReportProtocol::RequestReport, ReportProtocol::ReadKey, false, true, 0);
    SerialNumberLabel->setText(ScratchPad->Line(1));
    ModelNumberLabel->setText(ScratchPad->Line(2));
    EnableDeviceControls(true);
    return true;
}

void TMainForm::JvHidDeviceControllerDeviceUnplug(TJvHidDevice *)
{
    if (Connected) {
        Connected = false;
        m_permissionWarned.removeAll(Device ? Device->Path() : QString());
        JvHidDeviceController->CheckIn(Device);
    }
    EnableDeviceControls(false);
    SetPanelText(0, QStringLiteral(" KVL Not Connected"));
    SetPanelText(1, QString());
    SetPanelText(2, QString());
    SerialNumberLabel->setText(QString());
    ModelNumberLabel->setText(QString());
    TntProductComboBox->ClearAll();
    DataViewer->Clear();
}

void TMainForm::PingTimerTimer(QObject *)
{
    if (Connected)
        SendCommand(ReportProtocol::RequestReport, ReportProtocol::ReadKey, false, true, 0);
}

void TMainForm::Exit1Click(QObject *)
{
    JvHidDeviceControllerDeviceUnplug(Device);
    close();
}

void TMainForm::FormDestroy(QObject *)
{
    JvHidDeviceControllerDeviceUnplug(Device);
}

void TMainForm::EnableDeviceControls(bool enable)
{
    ProductRadioButton->setEnabled(enable);
    CalibrationRadioButton->setEnabled(enable);
    DiagnosticRadioButton->setEnabled(enable);
    LanguageRadioButton->setEnabled(enable);
    NormalizationRadioButton->setEnabled(enable);
    // Hidden outside Engineering Mode; its state is left alone then.
    if (!KeyRadioButton->isHidden())
        KeyRadioButton->setEnabled(enable);
    DeleteProductFileButton->setEnabled(enable);
    SendFileButton->setEnabled(enable);
    TntProductComboBox->setEnabled(enable);
    FileOpenButton->setEnabled(enable);
}
