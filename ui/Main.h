#pragma once

#include "ui_Main.h"

#include "UserPrompts.h"
#include "device/JvHidDeviceController.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QLabel;
class QTimer;
class QWidget;
class HidBackend;

// The one window of the utility. It owns the link to the tester and every
// handler that reads, lists, opens, saves and sends files.
class TMainForm : public QMainWindow, public Ui::TMainForm
{
    Q_OBJECT
public:
    static constexpr quint16 KvlVendorId = 0x0894;
    static constexpr quint16 KvlProductId = 0x8000;
    // A tester answers in milliseconds; a silent one must not hang the window.
    static constexpr int ReplyTimeoutMs = 3000;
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
    bool isConnected() const { return Connected; }
    TJvHidDevice *device() const { return Device; }
    bool engineeringMode() const { return EngineeringMode; }
    qint16 productSlotCount() const { return ProductSlotCount; }
    qint16 freeProductSlots() const { return FreeProductSlots; }
    bool firstListing() const { return FirstListing; }
    bool terminateRequested() const { return m_terminateRequested; }
    TJvHidDeviceController *hidController() const { return JvHidDeviceController; }
    QTimer *timer1() const { return Timer1; }
    QTimer *pingTimer() const { return PingTimer; }

    // Device link.
    bool JvHidDeviceControllerEnumerate(TJvHidDevice *HidDev, int Idx);
    void JvHidDeviceControllerDeviceChange(QObject *Sender);
    void JvHidDeviceControllerDeviceUnplug(TJvHidDevice *HidDev);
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

    TFileDialog PCFileOpenDialog{QStringLiteral("Text Files (*.txt)|*.txt"), QString()};
    TFileDialog SaveDialog{QStringLiteral("Text (*.txt)|*.txt"), QString()};

signals:
    // An exchange failed: the program must end once control is back in the
    // event loop (also when that loop has not started yet).
    void applicationTerminateRequested();

private:
    // One exchange with the tester: writes one output report and, when asked,
    // reads one reply into the viewer or the scratch pad.
    void SendCommand(int Command, int RequestCode, bool ShowInViewer, bool WantReply, int Argument);
    void ReadReply(int RequestCode, bool ShowInViewer);
    void RefreshProductList();
    void EnableDeviceControls(bool enable);

    void exchangeFailed();
    void showWarning(const QString &text);
    bool confirm(const QString &text);
    void checkProductRadioButtonQuietly();
    void uncheckRadioButton(QRadioButton *button);
    void wireEvents();
    // Runs an event handler; an exception is shown in the error box and the
    // program goes on, so none ever unwinds through Qt.
    void guarded(const std::function<void()> &handler);

    TJvHidDeviceController *JvHidDeviceController = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *PingTimer = nullptr;
    QLabel *m_panels[3] = {nullptr, nullptr, nullptr};

    bool Connected = false;
    QString ReplyText;
    qint16 FreeProductSlots = 0;
    bool EngineeringMode = false;
    bool SuppressProductClick = false;
    bool FirstListing = false;
    qint16 ProductSlotCount = 0;
    TJvHidDevice *Device = nullptr;

    UserPrompts *m_prompts = nullptr;
    QStringList m_arguments;
    QWidget *m_aboutBox = nullptr;
    bool m_terminateRequested = false;
    // Testers already told about a missing permission, so the box comes once.
    QStringList m_permissionWarned;
};
