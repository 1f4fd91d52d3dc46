#include "app/kvlctl/Command.h"

#include "app/kvlctl/Commands.h"

namespace {

QStringList lines(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

} // namespace

const QList<Command> &commands()
{
    static const QList<Command> table{
        {QStringLiteral("devices"),
         {},
         {},
         {},
         QStringLiteral("devices"),
         lines("List the plugged-in testers: path, serial number, model."),
         runDevices},
        {QStringLiteral("info"),
         {},
         {},
         {},
         QStringLiteral("info"),
         lines("Serial number, model and product slots used of total."),
         runInfo},
        {QStringLiteral("slots"),
         {},
         {},
         {},
         QStringLiteral("slots"),
         lines("One line per product slot: number, product name (or\n"
               "\"Available\") and the name line as the tester sends it."),
         runSlots},
        {QStringLiteral("read"),
         QStringLiteral("KIND"),
         {QStringLiteral("slot"), QStringLiteral("o"), QStringLiteral("engineering")},
         {},
         QStringLiteral("read KIND [--slot N] [-o FILE|DIR/]"),
         lines("Read a stored file, written as the utility's Save writes\n"
               "it. KIND: product (needs --slot), calibration, diagnostic,\n"
               "language, normalization, key (needs --engineering).\n"
               "Without -o the file goes to standard output; a folder\n"
               "(ending in \"/\" or existing) gets the file's default name."),
         runRead},
        {QStringLiteral("send"),
         QStringLiteral("FILE"),
         {QStringLiteral("engineering"), QStringLiteral("yes")},
         {},
         QStringLiteral("send FILE"),
         lines("Send a product or language file (normalization and key\n"
               "files with --engineering) after the utility's checks, then\n"
               "show what the tester holds."),
         runSend},
        {QStringLiteral("delete"),
         {},
         {QStringLiteral("slot"), QStringLiteral("yes")},
         {QStringLiteral("slot")},
         QStringLiteral("delete --slot N"),
         lines("Delete the product file in slot N."),
         runDelete},
        {QStringLiteral("backup"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("history")},
         {},
         QStringLiteral("backup DIR | --history REPO"),
         lines("Save every stored file into the new folder DIR with a\n"
               "manifest.json (serial number, model, date, slots and\n"
               "SHA-256 of every file). Product files are named after the\n"
               "product and their slot: \"Wheat-slot1.txt\".\n"
               "--history REPO: into the tester's folder REPO/SERIAL of\n"
               "the git work tree REPO (made when missing), committed only\n"
               "when something changed, and pushed when the branch has\n"
               "an upstream."),
         runBackup},
        {QStringLiteral("history"),
         QStringLiteral("REPO"),
         {},
         {},
         QStringLiteral("history REPO [SERIAL]"),
         lines("One line per change in the history REPO, newest first:\n"
               "time of the backup, station, serial number, what changed."),
         runHistory},
        {QStringLiteral("report"),
         {},
         {QStringLiteral("history"), QStringLiteral("reference"), QStringLiteral("stale"),
          QStringLiteral("o")},
         {QStringLiteral("history")},
         QStringLiteral("report --history REPO [--reference REF] [--stale DAYS] [-o FILE]"),
         lines("The fleet in the history REPO: a summary, then one row\n"
               "per tester (last seen, last change, products, in line\n"
               "with the folder REF or which files differ, stale when not\n"
               "seen for DAYS). -o writes HTML, CSV or JSON by the file's\n"
               "extension; without it, text on standard output. Reads the\n"
               "repository as it is: git pull brings the others' changes."),
         runReport},
        {QStringLiteral("restore"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("yes"), QStringLiteral("replace-products"),
          QStringLiteral("any-tester")},
         {},
         QStringLiteral("restore DIR"),
         lines("Check a backup's manifest and hashes, then send back what\n"
               "the tester does not hold as it is in the backup: its\n"
               "product files (a product of the same name is replaced)\n"
               "and its language file; with --engineering also its\n"
               "normalization and key files, and only to the tester the\n"
               "backup came from. Calibration and diagnostic files are\n"
               "never sent. Restoring twice writes nothing the second time."),
         runRestore},
        {QStringLiteral("diff"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("verbose")},
         {},
         QStringLiteral("diff DIR"),
         lines("Compare the tester with DIR (a backup or a folder of PC\n"
               "files), one line per file: same, differs, only in DIR,\n"
               "only on the KVL, duplicate. Products match by name line.\n"
               "Exit status 5 when anything differs."),
         runDiff},
        {QStringLiteral("sync"),
         QStringLiteral("DIR"),
         {QStringLiteral("engineering"), QStringLiteral("yes"), QStringLiteral("prune"),
          QStringLiteral("dry-run")},
         {},
         QStringLiteral("sync DIR [--prune] [--dry-run]"),
         lines("Bring the tester to DIR: send missing products, replace\n"
               "products of the same name with other text, send the\n"
               "language file when it differs (normalization and key\n"
               "files with --engineering). --prune also deletes products\n"
               "not in DIR and duplicates. Checks the slots first, reads\n"
               "the tester back at the end; exit status 5 when it differs."),
         runSync},
        {QStringLiteral("watch"),
         {},
         {QStringLiteral("backup-to"), QStringLiteral("sync"), QStringLiteral("once"),
          QStringLiteral("engineering")},
         {},
         QStringLiteral("watch [--backup-to DIR] [--sync REF] [--once]"),
         lines("Handle every tester that is plugged in, now or later, once\n"
               "per plug-in: back it up into DIR/SERIAL/UTC-TIME/ and/or\n"
               "sync it to REF (no question is asked), then let it go.\n"
               "One line per tester and step; --json: JSON Lines. Ctrl+C\n"
               "stops it; --once handles the testers present and exits."),
         runWatch},
    };
    return table;
}

const QList<OptionSpec> &optionSpecs()
{
    static const QList<OptionSpec> table{
        {QStringLiteral("slot"),
         {},
         QStringLiteral("N"),
         QStringLiteral("--slot N"),
         lines("Product slot, from 1 (read, delete).")},
        {QStringLiteral("o"),
         {},
         QStringLiteral("FILE"),
         QStringLiteral("-o FILE|DIR/"),
         lines("Where read writes the file; report's file.")},
        {QStringLiteral("engineering"),
         {},
         {},
         QStringLiteral("--engineering"),
         lines("Allow key and normalization files.")},
        {QStringLiteral("yes"),
         QStringLiteral("y"),
         {},
         QStringLiteral("-y, --yes"),
         lines("Do not ask before send, delete, restore and sync.\n"
               "Without it they ask on a terminal and refuse when\n"
               "standard input is not one.")},
        {QStringLiteral("replace-products"),
         {},
         {},
         QStringLiteral("--replace-products"),
         lines("restore: the tester keeps only the backup's products.\n"
               "Its other products are deleted one at a time, each just\n"
               "before a send that needs its slot, the rest at the end.")},
        {QStringLiteral("any-tester"),
         {},
         {},
         QStringLiteral("--any-tester"),
         lines("restore: accept a backup of another serial number. Only\n"
               "products and the language file go: a tester's key and\n"
               "normalization files are its own.")},
        {QStringLiteral("verbose"),
         {},
         {},
         QStringLiteral("--verbose"),
         lines("diff: show the differing lines as a unified diff.")},
        {QStringLiteral("prune"),
         {},
         {},
         QStringLiteral("--prune"),
         lines("sync: also delete products not in DIR, and duplicates.")},
        {QStringLiteral("dry-run"),
         {},
         {},
         QStringLiteral("--dry-run"),
         lines("sync: print the plan and write nothing.")},
        {QStringLiteral("backup-to"),
         {},
         QStringLiteral("DIR"),
         QStringLiteral("--backup-to DIR"),
         lines("watch: back every tester up below DIR.")},
        {QStringLiteral("sync"),
         {},
         QStringLiteral("REF"),
         QStringLiteral("--sync REF"),
         lines("watch: sync every tester to the folder REF.")},
        {QStringLiteral("history"),
         {},
         QStringLiteral("REPO"),
         QStringLiteral("--history REPO"),
         lines("backup, report: the git history REPO.")},
        {QStringLiteral("reference"),
         {},
         QStringLiteral("REF"),
         QStringLiteral("--reference REF"),
         lines("report: the folder every tester should match.")},
        {QStringLiteral("stale"),
         {},
         QStringLiteral("DAYS"),
         QStringLiteral("--stale DAYS"),
         lines("report: mark testers not seen for more than DAYS.")},
        {QStringLiteral("once"),
         {},
         {},
         QStringLiteral("--once"),
         lines("watch: handle the testers plugged in now, then exit.")},
        {QStringLiteral("json"),
         {},
         {},
         QStringLiteral("--json"),
         lines("Print machine-readable output.")},
        {QStringLiteral("device"),
         {},
         QStringLiteral("PATH"),
         QStringLiteral("--device PATH"),
         lines("The tester to use when several are plugged in (paths as\n"
               "\"kvlctl devices\" lists them).")},
        {QStringLiteral("version"),
         {},
         {},
         QStringLiteral("--version"),
         lines("Show the version.")},
        {QStringLiteral("help"),
         QStringLiteral("h"),
         {},
         QStringLiteral("-h, --help"),
         lines("Show this help.")},
    };
    return table;
}

const Command *findCommand(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}
