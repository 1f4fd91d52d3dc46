#pragma once

#include <QString>

#include <array>
#include <optional>

// The kinds of file the tester keeps. A file's kind is told by its first line,
// which must be exactly one capital letter. Every fact of a kind that the
// program acts on is a column of FileKinds, one row per kind: adding a kind is
// adding a row (and its wire codes in the tester layer, which alone speaks them).
enum class FileKind { Product, Calibration, Diagnostic, Language, Normalization, Key };

// When the tester takes a file of the kind from the PC.
enum class SendRule {
    Always,          // product and language files
    EngineeringOnly, // the tester's own files: only in Engineering Mode
    Never,           // the tester's own records
};

// Whether a comparison with a folder looks at the kind.
enum class CompareRule {
    Always,
    WhenFolderHolds, // only when the folder has a file of the kind
    EngineeringOnly, // only when the kind is read at all (see `engineeringRead`)
};

struct FileKindInfo
{
    FileKind kind = FileKind::Product;
    char letter = 0;       // the whole of line 0
    const char *word = ""; // kvlctl's word for it, and a backup manifest's
    // The line that names the file (the status bar shows it after a read, and
    // Save offers it cut after its first blank); -1: none.
    int nameLine = -1;
    const char *saveName = ""; // the name Save offers when the kind has no name line
    SendRule send = SendRule::Never;
    bool inSlots = false;         // held many times, one per product slot; every other kind once
    bool perTester = false;       // the tester's own file: never goes to another serial number
    bool engineeringRead = false; // read (and so backed up and compared) only in Engineering Mode
    bool namesTester = false;     // lines 1 and 2 are the tester's serial number and model
    CompareRule compare = CompareRule::Always;
};

inline constexpr std::array<FileKindInfo, 6> FileKinds{{
    {.kind = FileKind::Product,
     .letter = 'P',
     .word = "product",
     .nameLine = 2,
     .send = SendRule::Always,
     .inSlots = true},
    {.kind = FileKind::Calibration,
     .letter = 'C',
     .word = "calibration",
     .saveName = "Calibration.txt",
     .compare = CompareRule::WhenFolderHolds},
    {.kind = FileKind::Diagnostic,
     .letter = 'D',
     .word = "diagnostic",
     .saveName = "Diagnostic.txt",
     .compare = CompareRule::WhenFolderHolds},
    {.kind = FileKind::Language,
     .letter = 'L',
     .word = "language",
     .nameLine = 1,
     .send = SendRule::Always},
    {.kind = FileKind::Normalization,
     .letter = 'N',
     .word = "normalization",
     .saveName = "Normalization.txt",
     .send = SendRule::EngineeringOnly,
     .perTester = true},
    {.kind = FileKind::Key,
     .letter = 'K',
     .word = "key",
     .saveName = "Key.txt",
     .send = SendRule::EngineeringOnly,
     .perTester = true,
     .engineeringRead = true,
     .namesTester = true,
     .compare = CompareRule::EngineeringOnly},
}};

// The table is indexed by the kind.
constexpr bool rowsFollowTheKinds()
{
    for (size_t i = 0; i < FileKinds.size(); ++i) {
        if (static_cast<size_t>(FileKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(rowsFollowTheKinds(), "FileKinds must have one row per kind, in enum order");

constexpr const FileKindInfo &fileKindInfo(FileKind kind)
{
    return FileKinds[static_cast<size_t>(kind)];
}

constexpr SendRule sendRule(FileKind kind)
{
    return fileKindInfo(kind).send;
}

// Whole-line, case-sensitive: "P" is a product file; "p", "P " and "Pea" are no kind.
bool isKindLine(const QString &line0, FileKind kind);

// The first kind of `order` that line 0 names. Each caller tests the letters in
// its own order; the order only decides which message a bad file gets.
template <size_t N>
std::optional<FileKind> kindOf(const QString &line0, const std::array<FileKind, N> &order)
{
    for (FileKind kind : order) {
        if (isKindLine(line0, kind))
            return kind;
    }
    return std::nullopt;
}

// Every kind, in the table's order.
inline constexpr std::array<FileKind, FileKinds.size()> AllKindsOrder = [] {
    std::array<FileKind, FileKinds.size()> kinds{};
    for (size_t i = 0; i < FileKinds.size(); ++i)
        kinds[i] = FileKinds[i].kind;
    return kinds;
}();

std::optional<FileKind> kindOf(const QString &line0);

// Keeps every character up to and including the first blank; no blank gives "".
QString cutAfterFirstBlank(const QString &line);

// The file name Save offers; `lineAt` answers a viewer line ("" when missing).
template <typename LineAt> QString defaultSaveName(LineAt lineAt)
{
    const auto kind = kindOf(lineAt(0), AllKindsOrder);
    if (!kind)
        return QString();
    const FileKindInfo &info = fileKindInfo(*kind);
    if (info.nameLine < 0)
        return QString::fromLatin1(info.saveName);
    return cutAfterFirstBlank(lineAt(info.nameLine));
}
