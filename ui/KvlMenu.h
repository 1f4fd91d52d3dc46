#pragma once

#include "tester/FileSet.h"
#include "tester/SyncPipeline.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class TesterSession;
class UserPrompts;

// The window's KVL menu: back up, restore, compare with and bring in line with
// a folder. Each item runs one of the session's long operations under a
// progress dialog with Cancel, and asks and tells through the prompts seam.
class KvlMenu : public QObject
{
    Q_OBJECT
public:
    // Put into `bar` before `before` (the About item).
    KvlMenu(QMenuBar *bar, QAction *before, TesterSession &session, UserPrompts &prompts,
            QObject *parent = nullptr);

    void setEngineeringMode(bool on) { m_engineering = on; }
    // The window is in the middle of one of its own handlers (an exchange, a box).
    void setWindowBusy(bool busy);
    // Enables the items while a tester is held and nothing else runs.
    void updateEnabled();
    // Called after an operation that wrote to the tester, for the window's views.
    void setOnTesterChanged(std::function<void()> handler)
    {
        m_onTesterChanged = std::move(handler);
    }
    // An item's work is running (or its dialogs are open).
    bool isRunning() const { return m_running; }

    QMenu *menu() const { return m_menu; }

    void backUp();
    void restoreFromBackup();
    void compareWithFolder();
    void bringInLineWithFolder();

private:
    enum class Kind { Sync, Restore };
    void run(const std::function<void()> &work);
    void syncOrRestore(Kind kind);
    // The folder the user chose, read; nothing when cancelled or refused (said).
    std::optional<FileSet> chooseFolder(const QString &caption, QString *name);
    void beginProgress(const QString &title);
    Progress progressTo();
    CancelCheck cancelCheck();
    void warn(const QString &text);
    void inform(const QString &text);

    TesterSession &m_session;
    UserPrompts &m_prompts;
    QMenu *m_menu = nullptr;
    QAction *m_backUp = nullptr;
    QAction *m_restore = nullptr;
    QAction *m_compare = nullptr;
    QAction *m_bringInLine = nullptr;
    QString m_lastFolder;
    std::function<void()> m_onTesterChanged;
    bool m_engineering = false;
    bool m_windowBusy = false;
    bool m_running = false;
    bool m_cancelled = false;
};
