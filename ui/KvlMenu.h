#pragma once

#include "fleet/FileSet.h"
#include "fleet/SyncPipeline.h"
#include "ui/WindowSession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class TMainForm;
class TesterSession;
class UserPrompts;

// The window's KVL menu: back up, restore, compare with and bring in line with
// a folder. Each item runs one of the session's long operations under a
// progress dialog with Cancel, and asks and tells through the prompts seam.
class KvlMenu : public QObject
{
    Q_OBJECT
public:
    // Goes onto the window's menu bar, between File and About.
    explicit KvlMenu(TMainForm &window);

    // Enables the items while a tester is held and neither the window nor an
    // item is busy.
    void updateEnabled();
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
    struct ChosenFolder
    {
        FileSet set;
        QString name; // the folder, as the user's system writes it
    };
    // The folder the user chose, read; nothing when cancelled or refused (said).
    std::optional<ChosenFolder> chooseFolder(const QString &caption);
    void beginProgress(const QString &title);
    void endProgress();
    Progress progressTo();
    CancelCheck cancelCheck();
    void warn(const QString &text);
    void inform(const QString &text);

    TMainForm &m_window;
    TesterSession &m_session;
    UserPrompts &m_prompts;
    QMenu *m_menu = nullptr;
    QAction *m_backUp = nullptr;
    QAction *m_restore = nullptr;
    QAction *m_compare = nullptr;
    QAction *m_bringInLine = nullptr;
    QString m_lastFolder;
    bool m_running = false;
    std::optional<WindowSession::Exchange> m_exchange;
    bool m_cancelled = false;
};
