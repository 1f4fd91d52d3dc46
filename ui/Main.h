#pragma once

#include "ui_Main.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class HidBackend;
class QLabel;
class QMenu;
class QWidget;
class DevicePanel;
class PcFilesPanel;
class StoredFilesPanel;
class TesterSession;
class UserPrompts;
class WindowSession;

// The one window of the utility: a view over the session with the tester. Its
// panels each keep their own controls: the device panel (which tester is held),
// the stored files and the PC files. The window puts them together, reads the
// command line and shows the About box.
class TMainForm : public QMainWindow, private Ui::TMainForm
{
    Q_OBJECT
public:
    // Lists the HID devices and connects a tester that is plugged in before
    // the constructor returns. `arguments` are the command-line parameters
    // without the program name.
    TMainForm(HidBackend *backend, UserPrompts *prompts, const QStringList &arguments,
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // The window's create event; run once, right after construction.
    void FormCreate(QObject *Sender);
    void FormDestroy(QObject *Sender);
    void Exit1Click(QObject *Sender);
    void AboutClick(QObject *Sender);
    void setAboutBox(QWidget *aboutBox) { m_aboutBox = aboutBox; }

    // True once an exchange failed: the program is ending.
    bool terminateRequested() const;

    // For the window's other parts (a menu of whole-tester operations):
    TesterSession &session();
    UserPrompts &prompts();
    WindowSession &windowSession() { return *m_window; }
    bool engineeringMode() const;
    // True while the window is in an exchange with the tester; busyChanged() says when that
    // changes. An operation of its own marks itself with WindowSession::Exchange.
    bool isBusy() const;
    // Reads the held tester again into the window's views: the slot list and
    // summary, the serial number and model, and the viewer (the first product).
    // Nothing when no tester is held.
    void refreshViews();
    // Puts `menu` on the menu bar between File and About.
    void insertTesterMenu(QMenu *menu);

    DevicePanel &devicePanel() { return *m_device; }
    StoredFilesPanel &storedFiles() { return *m_storedFiles; }
    PcFilesPanel &pcFiles() { return *m_pcFiles; }

signals:
    // An exchange failed: the program must end once control is back in the
    // event loop (also when that loop has not started yet).
    void applicationTerminateRequested();
    void busyChanged(bool busy);
    void testerHeldChanged(bool held);

private:
    void readTesterAgain();

    QLabel *m_panels[3] = {nullptr, nullptr, nullptr};
    // The panels go before the session they use.
    std::unique_ptr<WindowSession> m_window;
    std::unique_ptr<DevicePanel> m_device;
    std::unique_ptr<StoredFilesPanel> m_storedFiles;
    std::unique_ptr<PcFilesPanel> m_pcFiles;

    QStringList m_arguments;
    QWidget *m_aboutBox = nullptr;
};
