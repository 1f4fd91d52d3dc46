#pragma once

#include "tester/HoldResult.h"

#include <QObject>

class HidDevice;
class QLabel;
class QTimer;
class WindowSession;
namespace Ui {
class TMainForm;
}

// The window's side of the tester link: what it shows as testers come and go
// (status panel 0, the serial number and model), holding and letting go, the
// ping, and the controls that need a held tester.
class DevicePanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int PingInterval = 50000;

    // `connectionPanel` is status panel 0.
    DevicePanel(WindowSession &window, Ui::TMainForm &form, QLabel *connectionPanel,
                QObject *parent = nullptr);

    // Observes the session's events and makes its first look: a tester that is
    // plugged in is held, listed and read before this returns.
    void start();
    // The ping timer (PingTimer) runs from here on.
    void startPing();
    // Shows no tester unless one was taken at the first look.
    void showNotConnectedUnlessHeld();

    void JvHidDeviceControllerDeviceChange(QObject *Sender);
    bool JvHidDeviceControllerEnumerate(HidDevice *HidDev, int Idx);
    void JvHidDeviceControllerDeviceUnplug(HidDevice *HidDev);
    void PingTimerTimer(QObject *Sender);

    void EnableDeviceControls(bool enable);
    // Reads the key file into the serial number and model labels.
    void showIdentity();

signals:
    // The tester was just taken: its slots are listed next (that listing reads no product file).
    void testerTaken();
    // The tester was let go: the window shows no tester's files any more.
    void testerReleased();

private:
    // True when this call took the tester.
    bool holdTester(HidDevice *device);
    // What the window does about a tester it could not hold.
    void notHeld(HidDevice *device, HoldResult result);
    void setConnectionText(const QString &text);

    WindowSession &m_window;
    Ui::TMainForm &m_form;
    QLabel *m_connectionPanel = nullptr;
    QTimer *m_pingTimer = nullptr;
};
