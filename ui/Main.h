#pragma once

#include "ui_Main.h"

#include "files/FileKinds.h"
#include "hid/HidDeviceController.h"
#include "tester/TesterSession.h"
#include "tester/TesterWatcher.h"
#include "ui/UserPrompts.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class KvlMenu;
class QLabel;
class QTimer;
class QWidget;
class HidBackend;

// The one window of the utility. It owns the session with the tester, the
// watcher of its bus, and every handler that reads, lists, opens, saves and
// sends files.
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
    bool isConnected() const { return m_session->isHeld(); }
    HidDevice *device() const { return m_session->device(); }
    bool engineeringMode() const { return EngineeringMode; }
    qint16 productSlotCount() const { return m_session->slotCount(); }
    qint16 freeProductSlots() const { return m_session->freeSlots(); }
    bool firstListing() const { return FirstListing; }
    bool terminateRequested() const { return m_terminateRequested; }
    HidDeviceController *hidController() const { return &m_session->controller(); }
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
    bool readIntoViewer(FileKind kind, int slot = 0);
    // The name the tester answers when `slot` is made its current product.
    QString selectProduct(int slot);
    void showIdentity();
    void showBanner(const QString &text);
    // True when the tester held at `generation` is held still.
    bool stillHeld(quint64 generation) const;
    // True when this call took the tester.
    bool holdTester(HidDevice *device);
    // What the window does about a tester it could not hold.
    void notHeld(HidDevice *device, HoldResult result);
    void showWarning(const QString &text);
    bool confirm(const QString &text);
    void checkProductRadioButtonQuietly();
    void uncheckRadioButton(QRadioButton *button);
    void wireEvents();
    // Runs an event handler; an exception is shown in the error box and the
    // program goes on, so none ever unwinds through Qt.
    void guarded(const std::function<void()> &handler);

    QTimer *Timer1 = nullptr;
    QTimer *PingTimer = nullptr;
    QLabel *m_panels[3] = {nullptr, nullptr, nullptr};

    // The session before the watcher: the watcher is destroyed first.
    std::unique_ptr<TesterSession> m_session;
    std::unique_ptr<TesterWatcher> m_watcher;
    bool EngineeringMode = false;
    bool SuppressProductClick = false;
    bool FirstListing = false;

    UserPrompts *m_prompts = nullptr;
    QStringList m_arguments;
    QWidget *m_aboutBox = nullptr;
    bool m_terminateRequested = false;
    KvlMenu *m_kvlMenu = nullptr;
    int m_handlerDepth = 0; // handlers running: the KVL menu waits for them
};
