#include "ui/DevicePanel.h"

#include "tester/Failure.h"
#include "ui/WindowSession.h"
#include "ui_Main.h"

#include <QLabel>
#include <QTimer>

namespace {

// While another program holds the tester, or its lock cannot be had, look again this often.
constexpr int kRetryMs = 2000;

} // namespace

DevicePanel::DevicePanel(WindowSession &window, Ui::TMainForm &form, QLabel *connectionPanel,
                         QObject *parent)
    : QObject(parent), m_window(window), m_form(form), m_connectionPanel(connectionPanel)
{
}

void DevicePanel::start()
{
    TesterEvents &events = m_window.events();
    connect(&events, &TesterEvents::deviceReported, this, [this](HidDevice *HidDev) {
        m_window.guarded([&] { JvHidDeviceControllerEnumerate(HidDev, 0); });
    });
    connect(&events, &TesterEvents::devicesChanged, this,
            [this] { m_window.guarded([this] { JvHidDeviceControllerDeviceChange(this); }); });
    // Only the held tester going away releases it; another device leaving
    // (a mouse, a keyboard) leaves the tester and the window alone.
    connect(&events, &TesterEvents::heldTesterLeaving, this, [this](HidDevice *HidDev) {
        m_window.guarded([&] { JvHidDeviceControllerDeviceUnplug(HidDev); });
    });
    events.start();
}

void DevicePanel::startPing()
{
    m_pingTimer = new QTimer(this);
    m_pingTimer->setObjectName(QStringLiteral("PingTimer"));
    m_pingTimer->setInterval(PingInterval);
    connect(m_pingTimer, &QTimer::timeout, this,
            [this] { m_window.guarded([this] { PingTimerTimer(m_pingTimer); }); });
    m_pingTimer->start();
}

void DevicePanel::showNotConnectedUnlessHeld()
{
    // What the first look left stands, unless no tester was taken.
    if (!m_window.session().isHeld()) {
        EnableDeviceControls(false);
        setConnectionText(QStringLiteral(" KVL Not Connected"));
    }
}

void DevicePanel::setConnectionText(const QString &text)
{
    m_connectionPanel->setText(text);
}

void DevicePanel::showIdentity()
{
    const TesterLink::Identity identity = m_window.session().identity();
    m_window.exchangeOk(identity.error);
    m_form.SerialNumberLabel->setText(identity.serialNumber);
    m_form.ModelNumberLabel->setText(identity.model);
}

void DevicePanel::JvHidDeviceControllerDeviceChange(QObject *)
{
    m_window.watcher().reportDevices();
}

bool DevicePanel::JvHidDeviceControllerEnumerate(HidDevice *HidDev, int)
{
    TesterSession &session = m_window.session();
    // While the tester is held, reports of other devices change nothing, and
    // the held tester reported again keeps its hold without a new listing.
    if (session.isHeld()) {
        if (HidDev == session.device()) {
            setConnectionText(QStringLiteral(" KVL Connected"));
            EnableDeviceControls(true);
        }
        return true;
    }
    setConnectionText(QStringLiteral(" USB Device Detected"));
    if (!TesterSession::isTester(HidDev)) {
        setConnectionText(QStringLiteral(" KVL Not Connected"));
        EnableDeviceControls(false);
        return true;
    }
    setConnectionText(QStringLiteral(" KVL Connected"));
    const bool held = holdTester(HidDev);
    // A box about this tester runs a nested loop, in which a retry may have
    // taken it and listed it already.
    if (!held && session.isHeld())
        return true;
    if (!held) {
        setConnectionText(QStringLiteral(" KVL Not Connected"));
        EnableDeviceControls(false);
        return true;
    }
    const WindowSession::Exchange busy(m_window);
    emit testerTaken();
    showIdentity();
    EnableDeviceControls(true);
    return true;
}

bool DevicePanel::holdTester(HidDevice *device)
{
    const HoldResult result = m_window.events().hold(device);
    if (result == HoldResult::Held)
        return true;
    // The reported tester itself is taken or nothing: one already handed out
    // is left as it is.
    if (result != HoldResult::NoSuchDevice)
        notHeld(device, result);
    return false;
}

void DevicePanel::notHeld(HidDevice *device, HoldResult result)
{
    const QString path = device->path();
    TesterWatcher &watcher = m_window.watcher();
    // Not held: the panel must not say connected while a box explains why.
    setConnectionText(QStringLiteral(" KVL Not Connected"));
    EnableDeviceControls(false);
    switch (result) {
    case HoldResult::NoPermission:
        // A tester this user may not open: say how to fix it, once.
        if (watcher.firstNotice(device, result)) {
            const std::optional<DeviceAccessFacts> &access =
                m_window.session().link().accessFacts();
            m_window.showWarning(
                (access ? Failure::denied(*access) : Failure::of(result, path)).describe());
        }
        break;
    case HoldResult::InUse:
    case HoldResult::LockFailed: {
        // Never held without the lock. Said once per plug-in, naming for a lock that failed
        // its file and the system's reason; the tester is taken as soon as the other program
        // lets it go or the lock can be had, also while the box is still open.
        const QString text = Failure::of(result, m_window.session().lockFailure()).describe();
        watcher.retryIn(kRetryMs);
        if (watcher.firstNotice(device, result))
            m_window.showWarning(text);
        break;
    }
    case HoldResult::ReportsTooShort: // not a tester we can talk to; the link logged it
        break;
    case HoldResult::Gone:
    case HoldResult::Failed:
    case HoldResult::Held:
    case HoldResult::NoTester:
    case HoldResult::NoSuchDevice:
    case HoldResult::Several:
        // Gone between the scan and the open: the scan that follows settles it.
        QTimer::singleShot(0, &m_window.session().controller(), &HidDeviceController::rescan);
        break;
    }
}

void DevicePanel::JvHidDeviceControllerDeviceUnplug(HidDevice *)
{
    m_window.events().release();
    EnableDeviceControls(false);
    setConnectionText(QStringLiteral(" KVL Not Connected"));
    m_form.SerialNumberLabel->setText(QString());
    m_form.ModelNumberLabel->setText(QString());
    emit testerReleased();
}

void DevicePanel::PingTimerTimer(QObject *)
{
    // A ping in the middle of another operation (one that waits in a dialog)
    // would come between its exchanges.
    if (!m_window.session().isHeld() || m_window.isBusy())
        return;
    const WindowSession::Exchange busy(m_window);
    m_window.exchangeOk(m_window.session().ping());
}

void DevicePanel::EnableDeviceControls(bool enable)
{
    m_form.ProductRadioButton->setEnabled(enable);
    m_form.CalibrationRadioButton->setEnabled(enable);
    m_form.DiagnosticRadioButton->setEnabled(enable);
    m_form.LanguageRadioButton->setEnabled(enable);
    m_form.NormalizationRadioButton->setEnabled(enable);
    // Hidden outside Engineering Mode; its state is left alone then.
    if (!m_form.KeyRadioButton->isHidden())
        m_form.KeyRadioButton->setEnabled(enable);
    m_form.DeleteProductFileButton->setEnabled(enable);
    m_form.SendFileButton->setEnabled(enable);
    m_form.TntProductComboBox->setEnabled(enable);
    m_form.FileOpenButton->setEnabled(enable);
}
