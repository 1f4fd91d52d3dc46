/*
 * Holds the table of kvlctl's commands and the lookups on it. The table is built on the first call
 * of commands() and handed out by reference, so findCommand() and nearestCommand() can return
 * pointers into it that stay good until the program ends. The first wants the exact name; the
 * second accepts a misspelt one and offers the entry that takes the fewest letter changes, or
 * nothing. Two more functions put an exit code into words, one as a sentence for people and one as
 * a token.
 */
#include "app/kvlctl/Command.h"

#include "app/kvlctl/Commands.h"

#include <algorithm>

namespace {

// A help text is one paragraph, wrapped where it is shown.
QStringList paragraph(const char *text)
{
    // Each line break in the source text becomes one space, so a line in the table must not end in
    // a space of its own, or two would show. The list that comes back has a single element.
    return {QString::fromUtf8(text).replace(QLatin1Char('\n'), QLatin1Char(' '))};
}

using enum ExitCode;
// The table takes its copies of these three lists when commands() first runs, so commands() must
// not be called while static objects are still being set up: the lists could still be empty then.
const QList<ExitCode> kAsksNoTester{Done, Failed, Usage, NoTester};
// InUse is added for commands that hold a tester, since another program may have it.
const QList<ExitCode> kHoldsTester{Done, Failed, Usage, NoTester, InUse};
// Differs is added for commands whose result can be that tester and folder are not alike.
const QList<ExitCode> kCompares{Done, Failed, Usage, NoTester, InUse, Differs};

// Letters to insert, delete or change to turn one word into the other.
qsizetype editDistance(const QString &a, const QString &b)
{
    // One row of the usual distance table is enough. After round i, row[j] is the distance between
    // the first i letters of `a` and the first j letters of `b`. Before the first round `a` counts
    // as empty, so row[j] is j insertions.
    QList<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // The value up and to the left of the current cell. It has to be kept apart because row[j
        // - 1] is already overwritten with this round's value when row[j] is worked out.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            // The cheapest of three steps: drop a letter of `a`, insert one of `b`, or go on from
            // the diagonal, free when the letters match. Two swapped letters count as two changes,
            // so "snyc" is 2 away from "sync".
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    // With `a` empty the outer loop never runs, and this is the length of `b`.
    return row[b.size()];
}

} // namespace

// The order of the entries matters beyond looks: nearestCommand() settles a tie in favour of the
// earlier one.
const QList<Command> &commands()
{
    // Each entry is filled by position, in the order of the fields in Command. The options and the
    // required options are both string lists and stand side by side, so swapping them compiles
    // without a word. An option that is required is listed in both.
    static const QList<Command> table{
        {QStringLiteral("devices"),
         {},
         {},
         {},
         QStringLiteral("devices"),
         paragraph("List the plugged-in testers: path, serial number, model."),
         kAsksNoTester,
         Command::Testers::One,
         runDevices},
        {QStringLiteral("info"),
         {},
         {},
         {},
         QStringLiteral("info"),
         paragraph("Serial number, model and product slots used of total."),
         kHoldsTester,
         Command::Testers::One,
         runInfo},
        {QStringLiteral("slots"),
         {},
         {},
         {},
         QStringLiteral("slots"),
         paragraph("One line per product slot: number, product name (or\n"
                   "\"Available\") and the name line as the tester sends it."),
         kHoldsTester,
         Command::Testers::One,
         runSlots},
        {QStringLiteral("read"),
         QStringLiteral("KIND"),
         {QStringLiteral("slot"), QStringLiteral("output"), QStringLiteral("engineering"),
          QStringLiteral("yes")},
         {},
         QStringLiteral("read KIND [--slot N] [-o FILE|DIR/]"),
         paragraph("Read a stored file, written as the utility's Save writes\n"
                   "it. KIND: product (needs --slot), calibration, diagnostic,\n"
                   "language, normalization, key (needs --engineering).\n"
                   "Without -o, or with -o -, the file goes to standard output;\n"
                   "into a folder (one that exists, or DIR/) under its default\n"
                   "name. A folder that does not exist is not made."),
         kHoldsTester,
         Command::Testers::One,
         runRead},
        {QStringLiteral("send"),
         QStringLiteral("FILE"),
         {QStringLiteral("engineering"), QStringLiteral("yes")},
         {},
         QStringLiteral("send FILE"),
         paragraph("Send a product or language file (\"-\": from standard input;\n"
                   "normalization and key\n"
                   "files with --engineering) after the utility's checks, then\n"
                   "show what the tester holds."),
         kHoldsTester,
         Command::Testers::One,
         runSend},
        {QStringLiteral("delete"),
         {},
         {QStringLiteral("slot"), QStringLiteral("yes")},
         {QStringLiteral("slot")},
         QStringLiteral("delete --slot N"),
         paragraph("Delete the product file in slot N."),
         kHoldsTester,
         Command::Testers::One,
         runDelete},
        {QStringLiteral("backup"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("history")},
         {},
         QStringLiteral("backup DIR | --history REPO"),
         paragraph("Save every stored file into the new folder DIR with a\n"
                   "manifest.json (serial number, model, date, slots and\n"
                   "SHA-256 of every file). Product files are named after the\n"
                   "product's letters and digits and their slot: \"Wheat 14\"\n"
                   "in slot 1 is \"Wheat-14-slot1.txt\".\n"
                   "--history REPO: recorded in the git history REPO (made\n"
                   "when missing) on this station's own ref, a new record only\n"
                   "when something changed, and pushed when REPO has a remote."),
         kHoldsTester,
         Command::Testers::One,
         runBackup},
        {QStringLiteral("history"),
         QStringLiteral("REPO"),
         {QStringLiteral("count"), QStringLiteral("since")},
         {},
         QStringLiteral("history REPO [SERIAL] [-n N] [--since DATE]"),
         paragraph("One line per record in the history REPO over every\n"
                   "station, newest first: time of the backup, station,\n"
                   "serial number, what changed, and the commit that\n"
                   "restore --at takes."),
         {Done, Failed, Usage},
         Command::Testers::None,
         runHistory},
        {QStringLiteral("report"),
         {},
         {QStringLiteral("history"), QStringLiteral("reference"), QStringLiteral("stale"),
          QStringLiteral("output"), QStringLiteral("format")},
         {QStringLiteral("history")},
         QStringLiteral("report --history REPO [--reference REF] [--stale DAYS]"),
         paragraph("The fleet in the history REPO: a summary, then one row\n"
                   "per tester (last seen, last change, products, in line\n"
                   "with the folder REF or which files differ, stale when not\n"
                   "seen for DAYS). -o writes HTML, CSV or JSON by the file's\n"
                   "extension or by --format; -o - and no -o write standard\n"
                   "output, as text unless --format or --json says. Reads the\n"
                   "repository as it is: git pull brings the others' changes."),
         {Done, Failed, Usage},
         Command::Testers::None,
         runReport},
        {QStringLiteral("restore"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("yes"), QStringLiteral("replace-products"),
          QStringLiteral("any-tester"), QStringLiteral("history"), QStringLiteral("at")},
         {},
         QStringLiteral("restore DIR | --history REPO --at COMMIT|DATE"),
         paragraph("Check a backup's manifest and hashes, then send back what\n"
                   "the tester does not hold as it is in the backup: its\n"
                   "product files (a product of the same name is replaced)\n"
                   "and its language file; with --engineering also its\n"
                   "normalization and key files, and only to the tester the\n"
                   "backup came from. Calibration and diagnostic files are\n"
                   "never sent. Restoring twice writes nothing the second time.\n"
                   "--history REPO --at COMMIT|DATE: the tester's folder in\n"
                   "the git history REPO at that commit, or its last backup\n"
                   "at or before that date, restored the same way."),
         kHoldsTester,
         Command::Testers::One,
         runRestore},
        {QStringLiteral("diff"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("verbose")},
         {},
         QStringLiteral("diff DIR"),
         paragraph("Compare the tester with DIR (a backup or a folder of PC\n"
                   "files), one line per file: same, differs, only in DIR,\n"
                   "only on the KVL, duplicate. Products match by name line.\n"
                   "Exit status 5 when anything differs or a file of DIR is\n"
                   "skipped."),
         kCompares,
         Command::Testers::One,
         runDiff},
        {QStringLiteral("sync"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("yes"), QStringLiteral("prune"),
          QStringLiteral("dry-run")},
         {},
         QStringLiteral("sync DIR [--prune] [--dry-run]"),
         paragraph("Bring the tester to DIR: send missing products, replace\n"
                   "products of the same name with other text, send the\n"
                   "language file when it differs (normalization and key\n"
                   "files with --engineering). --prune also deletes products\n"
                   "not in DIR and duplicates. Checks the slots first, reads\n"
                   "the tester back at the end; exit status 5 when it differs."),
         kCompares,
         Command::Testers::One,
         runSync},
        {QStringLiteral("watch"),
         {},
         {QStringLiteral("backup-to"), QStringLiteral("history"), QStringLiteral("sync"),
          QStringLiteral("prune"), QStringLiteral("once"), QStringLiteral("engineering")},
         {},
         QStringLiteral("watch [--backup-to DIR] [--history REPO] [--sync REF]"),
         paragraph("Handle every tester that is plugged in, now or later, once\n"
                   "per plug-in: back it up into DIR/SERIAL/UTC-TIME/ and/or\n"
                   "into the git history REPO (committed one at a time, pushed\n"
                   "in the background and tried again later when the push\n"
                   "fails), and/or sync it to REF (no question is asked), then\n"
                   "let it go.\n"
                   "One line per tester and step; --json: JSON Lines. Ctrl+C\n"
                   "stops it; --once handles the testers present and exits."),
         kCompares,
         Command::Testers::All,
         runWatch},
        {QStringLiteral("doctor"),
         {},
         {},
         {},
         QStringLiteral("doctor"),
         paragraph("Check this user's and this station's set-up, each check ok\n"
                   "or with the one line that mends it: the udev rule and the\n"
                   "tester's node, this user's access (group kvl or the seat),\n"
                   "the lock, the station's settings and folders\n"
                   "(/etc/default/kvl-watch), its git identity, its remote\n"
                   "(within 10 s, and no password or token in its URL) and the\n"
                   "service kvl-watch with its last failure. Exit status 0 only\n"
                   "when every check is ok."),
         {Done, Failed, Usage},
         Command::Testers::All, // it looks at the testers' nodes, and picks none
         runDoctor},
        {QStringLiteral("station"),
         QStringLiteral("init"),
         {QStringLiteral("history"), QStringLiteral("name")},
         {QStringLiteral("history")},
         QStringLiteral("station init --history URL [--name NAME]"),
         paragraph("Make this PC a station of the shared history URL, as root,\n"
                   "once: clone it as the user kvl into\n"
                   "/var/lib/kvl-watch/history, name the station (NAME, or a\n"
                   "name of its own), set its git identity and KVL_HISTORY in\n"
                   "/etc/default/kvl-watch, make an ssh key for kvl and print\n"
                   "its public half (a deploy key for the remote), and record\n"
                   "an ssh remote's host key on first contact. Safe to run\n"
                   "again."),
         {Done, Failed, Usage},
         Command::Testers::None,
         runStation},
        // main shows the help before it looks for a tester.
        {QStringLiteral("help"),
         QStringLiteral("COMMAND"),
         {},
         {},
         QStringLiteral("help [COMMAND]"),
         paragraph("Show this help, or what COMMAND does and the options it\n"
                   "takes (as \"kvlctl COMMAND --help\" does)."),
         {Done, Usage},
         Command::Testers::None,
         nullptr},
    };
    return table;
}

// Upper and lower case count, so "Sync" gives null here. The entry for "help" has an empty run,
// and calling that throws std::bad_function_call, so a caller must deal with "help" before it
// dispatches.
const Command *findCommand(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

// The limit is half the length of the winning name, rounded down, and at least 1. "dff" is 1 away
// from "diff", whose limit is 2, so "diff" is offered. "xyz" comes no nearer than 3 to "sync",
// whose limit is also 2, so the answer is null. An empty name gives null too, as the shortest
// commands are 4 letters away from it.
const Command *nearestCommand(const QString &name)
{
    const Command *nearest = nullptr;
    // Means nothing until `nearest` is set; the loop takes the first entry whatever its distance.
    qsizetype best = 0;
    for (const Command &command : commands()) {
        // Only the typed name is lowered, so the names in the table must be lower case, or each
        // capital would count as a change.
        const qsizetype distance = editDistance(name.toLower(), command.name);
        // Strictly less, so the first of several equally near names stays. "senc" is one change
        // from both "send" and "sync" and yields "send", which stands earlier in the table.
        if (!nearest || distance < best) {
            nearest = &command;
            best = distance;
        }
    }
    // Further than half the word away it is another word, not a slip.
    return nearest && best <= std::max<qsizetype>(1, nearest->name.size() / 2) ? nearest : nullptr;
}

// These sentences describe what a script may conclude from the code alone, so each covers every
// cause that ends in that code.
QString exitCodeMeaning(ExitCode code)
{
    switch (code) {
    case ExitCode::Done:
        return QStringLiteral("Done.");
    case ExitCode::Failed:
        return QStringLiteral("Failed, or the output could not be written; the message says "
                              "why.");
    case ExitCode::Usage:
        return QStringLiteral("The command line is wrong, or a question could not be asked.");
    case ExitCode::NoTester:
        return QStringLiteral("No tester is plugged in, or none at --device.");
    case ExitCode::InUse:
        return QStringLiteral("Another program holds the tester.");
    // Leaves the switch for the return at the end, which gives the function a value on every path
    // without a default label. A code newly added to ExitCode needs its own case here, or it would
    // be described as a difference between tester and folder.
    case ExitCode::Differs:
        break;
    }
    return QStringLiteral("The tester and the folder differ (diff, sync).");
}

// The tokens are for programs to compare, so rewording one breaks whoever reads the JSON, while
// the sentences of exitCodeMeaning() can change freely.
QString exitCodeWord(ExitCode code)
{
    switch (code) {
    case ExitCode::Done:
        return QStringLiteral("done");
    case ExitCode::Failed:
        return QStringLiteral("failed");
    case ExitCode::Usage:
        return QStringLiteral("usage");
    case ExitCode::NoTester:
        return QStringLiteral("no-tester");
    case ExitCode::InUse:
        return QStringLiteral("in-use");
    // Takes the return at the end, as in exitCodeMeaning(); a new code without a case would come
    // out as "differs".
    case ExitCode::Differs:
        break;
    }
    return QStringLiteral("differs");
}
