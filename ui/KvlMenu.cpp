#include "ui/KvlMenu.h"

#include "files/KindWords.h"
#include "files/ProductNames.h"
#include "files/UnifiedDiff.h"
#include "fleet/SyncText.h"
#include "fleet/TesterOperations.h"
#include "tester/TesterSession.h"
#include "ui/Main.h"
#include "ui/UserPrompts.h"
#include "ui/WindowSession.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <exception>
#include <utility>

namespace {

// The wording in which sync and restore differ; syncOrRestore() picks one set and hands it to
// planView(), so both share the same code.
struct Words
{
    QString item;    // the menu item, and the caption of its dialogs
    QString noun;    // "sync": how a stopped run names itself
    QString source;  // "folder", "backup"
    QString runText; // the plan's button
};

// The noun is more than text: planView() compares it with "sync" to choose the lead sentence, so a
// change here must be made there too.
const Words kSyncWords{QStringLiteral("Bring In Line With Folder"), QStringLiteral("sync"),
                       QStringLiteral("folder"), QStringLiteral("Bring In Line")};
const Words kRestoreWords{QStringLiteral("Restore From Backup"), QStringLiteral("restore"),
                          QStringLiteral("backup"), QStringLiteral("Restore")};

// Taken from the state read before any write, so a dry run has it as well. It is part of the
// plan's lead, which is how a plan for another KVL is told from the one shown.
QString serialOf(const PipelineResult &result)
{
    return result.before.state.identity.serialNumber;
}

// The plan of a dry run as the plan dialog shows it.
PlanView planView(const PipelineResult &result, const Words &words, const QString &folderName,
                  bool prune)
{
    PlanView view;
    view.title = words.item;
    view.runText = words.runText;
    view.prune = prune;
    view.pruneText =
        QStringLiteral("Delete the products on the KVL that are not in the %1").arg(words.source);
    view.lead =
        words.noun == QLatin1String("sync")
            ? QStringLiteral("Bring the KVL %1 in line with %2:").arg(serialOf(result), folderName)
            : QStringLiteral("Restore %1 to the KVL %2:").arg(folderName, serialOf(result));
    const SyncPlan &plan = result.plan;
    for (const SyncStep &step : plan.steps)
        view.steps << stepText(step);
    for (const SetFile *file : plan.left)
        view.left << leaveText(*file);
    view.notSent = notSentNotes(result, FrontEndWords::window());
    const qsizetype sends = plan.steps.size() - plan.productDeletes;
    view.numbers =
        QStringLiteral("%1 and %2. Free slots on the KVL: %3; new products: %4.")
            .arg(counted(sends, QStringLiteral("send"), QStringLiteral("sends")),
                 counted(plan.productDeletes, QStringLiteral("delete"), QStringLiteral("deletes")))
            .arg(plan.freeSlots)
            .arg(plan.newProducts);
    if (result.ok() && plan.writesNothing())
        view.numbers =
            QStringLiteral("Nothing to send: the KVL holds every file of %1 that may go to it.")
                .arg(folderName);
    using Cause = Failure::What;
    if (result.failure.what == Cause::NoRoom) {
        view.refusal = result.failure.describe();
        if (!prune)
            view.refusal += QStringLiteral(" Deleting the products that are not in the %1 frees "
                                           "their slots.")
                                .arg(words.source);
    } else if (result.failure.failed()) {
        view.refusal = result.failure.describe();
    }
    return view;
}

} // namespace

// The window must have its session, its prompts and its menu bar ready before this runs, because
// all three are used here. Being a child of the window, the menu object is deleted with it.
KvlMenu::KvlMenu(TMainForm &window)
    : QObject(&window), m_window(window), m_session(window.session()), m_prompts(window.prompts())
{
    m_menu = new QMenu(QStringLiteral("KVL"), &window);
    m_menu->setObjectName(QStringLiteral("KvlMenu"));
    window.insertTesterMenu(m_menu);
    // Each entry pairs the member that receives the action with its text and handler, so the loop
    // below can fill the four action pointers that updateEnabled() uses without a null check.
    const std::pair<QAction **, std::pair<const char *, void (KvlMenu::*)()>> items[] = {
        {&m_backUp, {"Back Up...", &KvlMenu::backUp}},
        {&m_restore, {"Restore From Backup...", &KvlMenu::restoreFromBackup}},
        {&m_compare, {"Compare With Folder...", &KvlMenu::compareWithFolder}},
        {&m_bringInLine, {"Bring In Line With Folder...", &KvlMenu::bringInLineWithFolder}},
    };
    // Matched to the items above by position alone; a new or moved item needs the same change in
    // both lists.
    const char *names[] = {"BackUpAction", "RestoreAction", "CompareAction", "BringInLineAction"};
    int i = 0;
    for (const auto &[action, item] : items) {
        *action = m_menu->addAction(QString::fromLatin1(item.first));
        (*action)->setObjectName(QLatin1String(names[i++]));
        // The handler is called through run(), not connected directly. A direct call of backUp()
        // or its siblings skips the checks made there.
        connect(*action, &QAction::triggered, this,
                [this, handler = item.second] { run([this, handler] { (this->*handler)(); }); });
    }
    connect(&window, &TMainForm::busyChanged, this, &KvlMenu::updateEnabled);
    connect(&window, &TMainForm::testerHeldChanged, this, &KvlMenu::updateEnabled);
    // A tester may have come or gone since the items were last set.
    connect(m_menu, &QMenu::aboutToShow, this, &KvlMenu::updateEnabled);
    updateEnabled();
}

void KvlMenu::updateEnabled()
{
    // m_running counts apart from the window's own busy state, because an exchange is open only
    // between beginProgress() and endProgress(), while an item also has dialogs open before and
    // after it.
    const bool enable = m_session.isHeld() && !m_window.isBusy() && !m_running;
    for (QAction *action : {m_backUp, m_restore, m_compare, m_bringInLine})
        action->setEnabled(enable);
}

void KvlMenu::run(const std::function<void()> &work)
{
    // The conditions of updateEnabled() are tested again, since an item's enabled state is only as
    // fresh as the last signal that set it.
    if (m_running || m_window.isBusy() || !m_session.isHeld())
        return;
    m_running = true;
    updateEnabled();
    // The work runs inside the window session's guard, as the window's own menu handlers do.
    m_window.windowSession().guarded(work);
    m_running = false;
    updateEnabled();
}

void KvlMenu::warn(const QString &text)
{
    m_prompts.messageBox(UserPrompts::Kind::Warning, text, UserPrompts::Buttons::Ok);
}

void KvlMenu::inform(const QString &text)
{
    m_prompts.messageBox(UserPrompts::Kind::Information, text, UserPrompts::Buttons::Ok);
}

// The returned function keeps a pointer to this menu and is meant for one operation. It only notes
// a Cancel; the session learns of it through cancelCheck().
Progress KvlMenu::progressTo()
{
    return [this](int step, int steps, const QString &what) {
        if (!m_prompts.progress(step, steps, what))
            m_cancelled = true;
    };
}

CancelCheck KvlMenu::cancelCheck()
{
    return [this] {
        // Once a Cancel is noted the prompts are not asked again, so the answer stays true until
        // beginProgress() clears it.
        if (!m_cancelled && !m_prompts.goOn())
            m_cancelled = true;
        return m_cancelled;
    };
}

void KvlMenu::beginProgress(const QString &title)
{
    // Cleared for each operation, or a Cancel in an earlier one would stop the next at its first
    // check.
    m_cancelled = false;
    // The window is busy with the tester: no ping and no other exchange comes between.
    m_exchange.emplace(m_window.windowSession());
    m_prompts.beginProgress(title);
}

void KvlMenu::endProgress()
{
    // The dialog closes while the window still counts as busy; only then is the exchange given up.
    // Callers do this before they show a result or a plan, so the tester is not kept reserved
    // while the user reads.
    m_prompts.endProgress();
    m_exchange.reset();
}

std::optional<KvlMenu::ChosenFolder> KvlMenu::chooseFolder(const QString &caption)
{
    // The last value is false for a folder to read from; backUp() passes true for the one it
    // writes to.
    FolderDialog dialog{caption, m_lastFolder, false};
    if (!m_prompts.runFolderDialog(dialog))
        return std::nullopt;
    // Remembered before the folder is read, so after a refusal the next dialog still opens where
    // the user was.
    m_lastFolder = dialog.folder;
    Outcome<FileSet> set = readFolder(dialog.folder);
    if (!set) {
        warn(set.failure().describe());
        return std::nullopt;
    }
    return ChosenFolder{std::move(*set), QDir::toNativeSeparators(dialog.folder)};
}

void KvlMenu::backUp()
{
    const QString start =
        QDir(m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder)
            .filePath(
                QStringLiteral("KVL backup %1").arg(QDate::currentDate().toString(Qt::ISODate)));
    FolderDialog dialog{QStringLiteral("Back Up"), start, true};
    if (!m_prompts.runFolderDialog(dialog))
        return;
    m_lastFolder = QFileInfo(dialog.folder).absolutePath();
    beginProgress(QStringLiteral("Backing up the KVL..."));
    // The backup words the folder as it is given: as the window words every folder.
    const BackupResult backup = TesterOperations(m_session).backUp(
        QDir::toNativeSeparators(dialog.folder), {m_window.engineeringMode()}, progressTo(),
        cancelCheck());
    endProgress();
    QStringList lines;
    if (backup.ok()) {
        lines << QStringLiteral("Backed up %1 of the KVL %2 into %3.")
                     .arg(counted(backup.manifest.files.size(), QStringLiteral("file"),
                                  QStringLiteral("files")),
                          backup.manifest.serialNumber, QDir::toNativeSeparators(backup.directory));
    } else if (backup.failure.what == Failure::What::Exchange) {
        lines << backup.failure.describe() + QStringLiteral(" No backup was made.");
    } else {
        lines << backup.failure.describe();
    }
    lines << backup.notes;
    if (backup.ok() || backup.failure.cancelled)
        inform(lines.join(QLatin1Char('\n')));
    else
        warn(lines.join(QLatin1Char('\n')));
}

void KvlMenu::compareWithFolder()
{
    const std::optional<ChosenFolder> chosen = chooseFolder(QStringLiteral("Compare With Folder"));
    if (!chosen)
        return;
    const FileSet &folder = chosen->set;
    const QString &name = chosen->name;
    beginProgress(QStringLiteral("Reading the KVL..."));
    const TesterOperations::Comparison comparison = TesterOperations(m_session).compareWith(
        folder, m_window.engineeringMode(), progressTo(), cancelCheck());
    endProgress();
    if (comparison.failure.cancelled) {
        inform(QStringLiteral("Cancelled. Nothing was compared."));
        return;
    }
    if (!comparison.ok()) {
        warn(comparison.failure.describe());
        return;
    }
    ComparisonView view;
    view.title = QStringLiteral("Compare With Folder");
    int differing = 0;
    for (qsizetype i = 0; i < comparison.entries.size(); ++i) {
        const FileComparison &entry = comparison.entries.at(i);
        ComparisonView::Row row;
        row.status = statusWord(entry.status, FrontEndWords::window());
        row.kind = kindWord(entry.kind);
        // As the slot list shows it: the escapes as the letters they stand for.
        row.name = decodeProductName(QString::fromLatin1(entry.nameLine)).name;
        if (entry.tester && entry.tester->slot)
            row.slot = QString::number(entry.tester->slot);
        if (entry.folder)
            row.file = entry.folder->file;
        row.counted = entry.status == FileStatus::Same || comparison.counted.at(i);
        if (entry.status != FileStatus::Same && comparison.counted.at(i))
            ++differing;
        if (entry.status == FileStatus::Differs) {
            const QString kvlName = entry.tester->slot
                                        ? QStringLiteral("KVL/slot%1").arg(entry.tester->slot)
                                        : QStringLiteral("KVL/") + entry.folder->file;
            row.diff = unifiedDiff(entry.tester->lines(), entry.folder->lines(), kvlName,
                                   QDir(name).filePath(entry.folder->file));
        }
        view.rows << row;
    }
    // A file of the folder that no sync would take is a row too, with its reason.
    for (const SkippedFile &skipped : folder.skipped) {
        ComparisonView::Row row;
        row.status = QStringLiteral("not compared");
        row.file = skipped.file;
        row.diff << skipped.why.trimmed();
        view.rows << row;
    }
    const QString serial = comparison.tester.state.identity.serialNumber;
    // A file not compared is not one the KVL holds as it is.
    QStringList findings;
    if (differing > 0)
        findings << counted(differing, QStringLiteral("file differs"),
                            QStringLiteral("files differ"));
    if (!folder.skipped.isEmpty())
        findings << counted(folder.skipped.size(), QStringLiteral("file not compared"),
                            QStringLiteral("files not compared"));
    view.lead = findings.isEmpty()
                    ? QStringLiteral("The KVL %1 holds %2 as it is.").arg(serial, name)
                    : QStringLiteral("The KVL %1 against %2: %3.")
                          .arg(serial, name, findings.join(QStringLiteral(", ")));
    m_prompts.showComparison(view);
}

void KvlMenu::restoreFromBackup()
{
    syncOrRestore(Kind::Restore);
}

void KvlMenu::bringInLineWithFolder()
{
    syncOrRestore(Kind::Sync);
}

void KvlMenu::syncOrRestore(Kind kind)
{
    const Words &words = kind == Kind::Sync ? kSyncWords : kRestoreWords;
    const std::optional<ChosenFolder> chosen = chooseFolder(words.item);
    if (!chosen)
        return;
    const FileSet &folder = chosen->set;
    const QString &name = chosen->name;
    if (kind == Kind::Restore) {
        if (const Failure refused = notABackup(folder, name); refused.failed()) {
            warn(refused.describe() + QStringLiteral(" Nothing was sent."));
            return;
        }
    }
    auto pipeline = [&](const PipelineOptions &options, const ConfirmPlan &confirm) {
        return kind == Kind::Sync
                   ? TesterOperations(m_session).syncWith(folder, name, options, progressTo(),
                                                          confirm, cancelCheck())
                   : TesterOperations(m_session).restoreFrom(folder, name, options, progressTo(),
                                                             confirm, cancelCheck());
    };
    using Cause = Failure::What;
    PipelineOptions options;
    options.engineering = m_window.engineeringMode();
    PlanView shown;
    quint64 plannedOn = 0; // the hold the plan shown was made on
    // The plan, made again each time the check box changes, until the user runs or cancels it.
    for (;;) {
        options.dryRun = true;
        beginProgress(QStringLiteral("Reading the KVL..."));
        plannedOn = m_session.generation();
        const PipelineResult planned = pipeline(options, {});
        endProgress();
        const Cause cause = planned.failure.what;
        if (planned.failure.cancelled) {
            inform(planned.failure.describe());
            return;
        }
        if (cause != Cause::None && cause != Cause::NoRoom && cause != Cause::TooLarge) {
            warn(planned.failure.describe() + QStringLiteral(" Nothing was sent."));
            return;
        }
        shown = planView(planned, words, name, options.prune);
        const PlanAnswer answer = m_prompts.showPlan(shown);
        if (answer.choice == PlanAnswer::Choice::Cancel)
            return;
        options.prune = answer.prune;
        if (answer.choice == PlanAnswer::Choice::Run) {
            if (!shown.canRun())
                return;
            break;
        }
    }
    const QString changedText =
        QStringLiteral("The KVL changed after the plan was shown. Nothing was changed.");
    // While the plan was open the tester may have gone, or another come in its place.
    if (!m_window.windowSession().stillHeld(plannedOn)) {
        warn(changedText);
        return;
    }

    options.dryRun = false;
    bool changed = false;
    beginProgress(QStringLiteral("%1...").arg(words.item));
    const PipelineResult result = pipeline(options, [&](const PipelineResult &planned) {
        // The plan that runs is the one the user saw, for the KVL it named.
        const PlanView now = planView(planned, words, name, options.prune);
        changed = now.lead != shown.lead || now.steps != shown.steps;
        return !changed;
    });
    endProgress();

    // What was done is said first: a tester that no longer answers ends the program
    // once the views read it again, and no box stays open after that.
    const auto [warning, text] = [&]() -> std::pair<bool, QString> {
        const SyncPlan &plan = result.plan;
        switch (result.failure.what) {
        case Cause::None: {
            QStringList lines;
            lines << (kind == Kind::Sync ? QStringLiteral("The KVL %1 now holds %2 as it is.")
                                               .arg(serialOf(result), name)
                                         : restoredText(plan, name));
            for (const SyncStep &step : plan.steps)
                lines << QStringLiteral("  done: ") + stepText(step);
            if (!plan.left.isEmpty())
                lines << QStringLiteral("  ") + leftAloneText(plan.left.size());
            return {false, lines.join(QLatin1Char('\n'))};
        }
        case Cause::Stopped:
            return {true, stoppedText(result, words.noun, words.item)};
        case Cause::NotInLine:
            return {true, notInLineText(result, name, FrontEndWords::window())};
        case Cause::Declined:
            if (result.failure.cancelled)
                return {false, QStringLiteral("Cancelled. Nothing was changed.")};
            return {true, changed ? changedText : QString()};
        case Cause::Hold:
        case Cause::History:
        case Cause::Folder:
        case Cause::Exchange:
        case Cause::EmptySlot:
        case Cause::OtherTester:
        case Cause::NoRoom:
        case Cause::TooLarge:
            break;
        }
        return {true, result.failure.describe() + QStringLiteral(" Nothing was sent.")};
    }();
    if (!text.isEmpty())
        warning ? warn(text) : inform(text);
    // The window's views show the tester as it now is.
    if (result.ran)
        m_window.refreshViews();
}
