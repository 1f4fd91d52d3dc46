// The window's side of the session with the tester: what it shows as testers
// come and go, the ping, the controls that need a held tester, and what the
// window does when an exchange fails.
#include "ui/Main.h"

#include "ui/BusyCursor.h"

#include <QLabel>
#include <QTimer>

namespace {

const QString kFailureText =
    QStringLiteral("Could not allocate enough memory.  Close all other programs currently\n") +
    QStringLiteral("running on your PC and restart this application.") +
    QStringLiteral("\nThis application will close when the Ok button is pressed");

// While another program holds the tester, look again this often.
constexpr int kInUseRetryMs = 2000;

} // namespace

void TMainForm::exchangeFailed()
{
    // One box, then the program ends; later exchanges before the end send nothing.
    if (m_terminateRequested)
        return;
    m_terminateRequested = true;
    m_session->stop();
    showWarning(kFailureText);
    emit applicationTerminateRequested();
}

bool TMainForm::exchangeOk(TesterLink::Error error)
{
    switch (error) {
    case TesterLink::Error::None:
    // A failed read reads as an empty reply. A tester that is gone is then let go by the
    // unplug notice; one that is still there stays held.
    case TesterLink::Error::ReadFailed:
        return true;
    case TesterLink::Error::Stopped:  // the failure has been reported already
    case TesterLink::Error::TooLarge: // refused before anything was written
        return false;
    case TesterLink::Error::NoTester:
    case TesterLink::Error::ReportTooShort:
    case TesterLink::Error::Timeout:
        exchangeFailed();
        return false;
    }
    return false;
}

bool TMainForm::stillHeld(quint64 generation) const
{
    // A box runs a nested loop: the tester may have gone, or another come, meanwhile.
    return m_session->isHeld() && m_session->generation() == generation;
}

void TMainForm::showBanner(const QString &text)
{
    CommunicationText->setText(text);
    CommunicationText->setVisible(true);
    // Painted now: the window cannot paint while the exchange blocks.
    CommunicationText->repaint();
}

bool TMainForm::readIntoViewer(FileKind kind, int slot)
{
    if (m_session->isStopped())
        return false;
    DataViewer->Clear();
    showBanner(QStringLiteral("  Accessing The KVL..."));
    const TesterLink::TextReply reply = m_session->readStored(kind, slot);
    // A reply that fails is told with the banner still up, which goes once the
    // box is closed; a request that never went out leaves the banner as it was.
    const bool ok = exchangeOk(reply.error);
    if (!TesterLink::failedBeforeWrite(reply.error))
        CommunicationText->setVisible(false);
    if (!ok)
        return false;
    DataViewer->SetLines(reply.lines());
    DataViewer->SetCaretAtStart();
    return true;
}

QString TMainForm::selectProduct(int slot)
{
    const TesterLink::TextReply reply = m_session->selectProduct(slot);
    exchangeOk(reply.error);
    return reply.lines().constFirst();
}

void TMainForm::showIdentity()
{
    const TesterLink::Identity identity = m_session->identity();
    exchangeOk(identity.error);
    SerialNumberLabel->setText(identity.serialNumber);
    ModelNumberLabel->setText(identity.model);
}

void TMainForm::JvHidDeviceControllerDeviceChange(QObject *)
{
    m_watcher->reportDevices();
}

bool TMainForm::JvHidDeviceControllerEnumerate(HidDevice *HidDev, int)
{
    // While the tester is held, reports of other devices change nothing, and
    // the held tester reported again keeps its hold without a new listing.
    if (m_session->isHeld()) {
        if (HidDev == m_session->device()) {
            SetPanelText(0, QStringLiteral(" KVL Connected"));
            EnableDeviceControls(true);
        }
        return true;
    }
    SetPanelText(0, QStringLiteral(" USB Device Detected"));
    if (!TesterSession::isTester(HidDev)) {
        SetPanelText(0, QStringLiteral(" KVL Not Connected"));
        EnableDeviceControls(false);
        return true;
    }
    SetPanelText(0, QStringLiteral(" KVL Connected"));
    const bool held = holdTester(HidDev);
    // A box about this tester runs a nested loop, in which a retry may have
    // taken it and listed it already.
    if (!held && m_session->isHeld())
        return true;
    if (!held) {
        SetPanelText(0, QStringLiteral(" KVL Not Connected"));
        EnableDeviceControls(false);
        return true;
    }
    const BusyCursor busy;
    FirstListing = true;
    RefreshProductList();
    showIdentity();
    EnableDeviceControls(true);
    return true;
}

bool TMainForm::holdTester(HidDevice *device)
{
    const HoldResult result = m_session->hold(device);
    if (result == HoldResult::Held)
        return true;
    // The reported tester itself is taken or nothing: one already handed out
    // is left as it is.
    if (result != HoldResult::NoSuchDevice)
        notHeld(device, result);
    return false;
}

void TMainForm::notHeld(HidDevice *device, HoldResult result)
{
    const QString path = device->path();
    // Not held: the panel must not say connected while a box explains why.
    SetPanelText(0, QStringLiteral(" KVL Not Connected"));
    EnableDeviceControls(false);
    switch (result) {
    case HoldResult::NoPermission:
        // A tester this user may not open: say how to fix it, once.
        if (m_watcher->firstNotice(device, result))
            showWarning(describe(result, path));
        break;
    case HoldResult::InUse:
        // Said once; the tester is taken as soon as the other program lets it
        // go, also while the box is still open.
        m_watcher->retryIn(kInUseRetryMs);
        if (m_watcher->firstNotice(device, result))
            showWarning(describe(result));
        break;
    case HoldResult::ReportsTooShort: // not a tester we can talk to; the link logged it
        break;
    case HoldResult::LockFailed:
        // Never held without the lock. The window has no box for this rare fault (a lock file
        // the system refuses), so it is said on standard error.
        qWarning().noquote() << "The KVL at" << path
                             << "is not used: it could not be locked against other programs:"
                             << m_session->lockFailure();
        break;
    case HoldResult::Gone:
    case HoldResult::Failed:
    case HoldResult::Held:
    case HoldResult::NoTester:
    case HoldResult::NoSuchDevice:
    case HoldResult::Several:
        // Gone between the scan and the open: the scan that follows settles it.
        QTimer::singleShot(0, &m_session->controller(), &HidDeviceController::rescan);
        break;
    }
}

void TMainForm::JvHidDeviceControllerDeviceUnplug(HidDevice *)
{
    m_session->release();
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
    if (!m_session->isHeld())
        return;
    const BusyCursor busy;
    exchangeOk(m_session->ping());
}

void TMainForm::Exit1Click(QObject *)
{
    JvHidDeviceControllerDeviceUnplug(m_session->device());
    close();
}

void TMainForm::FormDestroy(QObject *)
{
    JvHidDeviceControllerDeviceUnplug(m_session->device());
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
