#pragma once

#include "ui_Main.h"

#include "hid/HidDeviceController.h"
#include "tester/TesterLink.h"
#include "ui/UserPrompts.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QLabel;
class QTimer;
class QWidget;
class HidBackend;

// The one window of the utility. It owns the link to the tester and every
// handler that reads, lists, opens, saves and sends files.
class TMainForm : public QMainWindow, private Ui::TMainForm
{
    Q_OBJECT
public:
    static constexpr int Timer1Interval = 250;
    static constexpr int PingInterval = 50000;

    // Lists the HID devices and connects a tester that is plugged in before
    // the constructor returns. `arguments` are the command-line parameters
    // without the program name.
    TMainForm(HidBackend *backend, UserPrompts *prompts, const QStringList &arguments,
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // The window's create event; run once, right after construction.
    void FormCreate(QObject *Sender);
    void FormDestroy(QObject *Sender);

    // Status bar panels 0 (connection), 1 (file in the viewer), 2 (slot summary).
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString &text);

    // State the tests look at.
    bool isConnected() const { return m_link.isConnected(); }
    HidDevice *device() const { return m_link.device(); }
    bool engineeringMode() const { return EngineeringMode; }
    qint16 productSlotCount() const { return m_link.slotCount(); }
    qint16 freeProductSlots() const { return m_link.freeSlots(); }
    bool firstListing() const { return FirstListing; }
    bool terminateRequested() const { return m_terminateRequested; }
    HidDeviceController *hidController() const { return JvHidDeviceController; }
    QTimer *timer1() const { return Timer1; }
    QTimer *pingTimer() const { return PingTimer; }

    // Device link.
    bool JvHidDeviceControllerEnumerate(HidDevice *HidDev, int Idx);
    void JvHidDeviceControllerDeviceChange(QObject *Sender);
    void JvHidDeviceControllerDeviceUnplug(HidDevice *HidDev);
    void PingTimerTimer(QObject *Sender);
    void Exit1Click(QObject *Sender);

    // Stored files.
    void ReadButtonClick(QObject *Sender);
    void ProductRadioButtonClick(QObject *Sender);
    void CalibrationRadioButtonClick(QObject *Sender);
    void DiagnosticRadioButtonClick(QObject *Sender);
    void LanguageRadioButtonClick(QObject *Sender);
    void NormalizationRadioButtonClick(QObject *Sender);
    void KeyRadioButtonClick(QObject *Sender);
    void TntProductComboBoxChange(QObject *Sender);
    void DeleteProductFileButtonClick(QObject *Sender);

    // PC files and sending.
    void OpenClick(QObject *Sender);
    void FileOpenButtonClick(QObject *Sender);
    void Save1Click(QObject *Sender);
    void SendFileButtonClick(QObject *Sender);
    void Timer1Timer(QObject *Sender);

    void AboutClick(QObject *Sender);
    void setAboutBox(QWidget *aboutBox) { m_aboutBox = aboutBox; }

    FileDialog PCFileOpenDialog{QStringLiteral("Text Files (*.txt)"), QString()};
    FileDialog SaveDialog{QStringLiteral("Text (*.txt)"), QString()};

signals:
    // An exchange failed: the program must end once control is back in the
    // event loop (also when that loop has not started yet).
    void applicationTerminateRequested();

private:
    void RefreshProductList();
    void EnableDeviceControls(bool enable);

    // A failed exchange: one warning, then the program ends. False when the
    // caller has no reply to show.
    bool exchangeOk(TesterLink::Error error);
    void exchangeFailed();
    // Reads one stored file into the viewer under the "Accessing" banner.
    bool readIntoViewer(quint8 requestCode, int argument);
    // Line 0 of a text reply that the window shows but does not keep.
    QString requestLine0(quint8 requestCode, int argument);
    void showIdentity();
    void showBanner(const QString &text);
    // True when the tester held at `generation` is held still.
    bool stillHeld(quint64 generation) const;
    // True when this call took the tester.
    bool holdTester(HidDevice *device);
    void showWarning(const QString &text);
    bool confirm(const QString &text);
    void checkProductRadioButtonQuietly();
    void uncheckRadioButton(QRadioButton *button);
    void wireEvents();
    // Runs an event handler; an exception is shown in the error box and the
    // program goes on, so none ever unwinds through Qt.
    void guarded(const std::function<void()> &handler);

    HidDeviceController *JvHidDeviceController = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *PingTimer = nullptr;
    QLabel *m_panels[3] = {nullptr, nullptr, nullptr};

    TesterLink m_link;
    bool EngineeringMode = false;
    bool SuppressProductClick = false;
    bool FirstListing = false;

    UserPrompts *m_prompts = nullptr;
    QStringList m_arguments;
    QWidget *m_aboutBox = nullptr;
    bool m_terminateRequested = false;
    // Testers already told about a missing permission, so the box comes once.
    QStringList m_permissionWarned;
    // Testers another program held, told once; m_inUseRetry looks again.
    QStringList m_inUseWarned;
    QTimer *m_inUseRetry = nullptr;
};
