#pragma once

#include <QString>

#include <array>
#include <optional>

// The kinds of file the tester keeps, their letters and the names Save offers.
// A file's kind is told by its first line, which must be exactly one capital
// letter. How each kind travels to and from the tester is the tester layer's.
enum class FileKind { Product, Calibration, Diagnostic, Language, Normalization, Key };

enum class DefaultNameRule { Fixed, CutLine };

struct FileKindInfo
{
    FileKind kind;
    char letter;
    DefaultNameRule nameRule; // how Save finds the default file name
    int nameLine;             // CutLine: the viewer line holding the name
    const char *fixedName;    // Fixed: the name itself
};

inline constexpr std::array<FileKindInfo, 6> FileKinds{{
    {FileKind::Product, 'P', DefaultNameRule::CutLine, 2, ""},
    {FileKind::Calibration, 'C', DefaultNameRule::Fixed, 0, "Calibration.txt"},
    {FileKind::Diagnostic, 'D', DefaultNameRule::Fixed, 0, "Diagnostic.txt"},
    {FileKind::Language, 'L', DefaultNameRule::CutLine, 1, ""},
    {FileKind::Normalization, 'N', DefaultNameRule::Fixed, 0, "Normalization.txt"},
    {FileKind::Key, 'K', DefaultNameRule::Fixed, 0, "Key.txt"},
}};

const FileKindInfo &fileKindInfo(FileKind kind);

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

inline constexpr std::array<FileKind, 6> AllKindsOrder{
    FileKind::Product,  FileKind::Calibration,   FileKind::Diagnostic,
    FileKind::Language, FileKind::Normalization, FileKind::Key};
inline constexpr std::array<FileKind, 4> SendKindsOrder{FileKind::Product, FileKind::Language,
                                                        FileKind::Normalization, FileKind::Key};

// Keeps every character up to and including the first blank; no blank gives "".
QString cutAfterFirstBlank(const QString &line);

// The file name Save offers; `lineAt` answers a viewer line ("" when missing).
template <typename LineAt> QString defaultSaveName(LineAt lineAt)
{
    const auto kind = kindOf(lineAt(0), AllKindsOrder);
    if (!kind)
        return QString();
    const FileKindInfo &info = fileKindInfo(*kind);
    if (info.nameRule == DefaultNameRule::Fixed)
        return QString::fromLatin1(info.fixedName);
    return cutAfterFirstBlank(lineAt(info.nameLine));
}
