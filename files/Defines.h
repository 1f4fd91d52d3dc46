#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <array>
#include <optional>

// The kinds of file the tester keeps. A file's kind is told by its first line,
// which must be exactly one capital letter.
enum class FileKind { Product, Calibration, Diagnostic, Language, Normalization, Key };

enum class DefaultNameRule { Fixed, CutLine };

struct FileKindInfo
{
    FileKind kind;
    char letter;
    quint8 readRequest;       // request code that reads the file from the tester
    quint8 writeCode;         // byte 0 of the write report, 0 when never sent
    DefaultNameRule nameRule; // how Save finds the default file name
    int nameLine;             // CutLine: the viewer line holding the name
    const char *fixedName;    // Fixed: the name itself
};

inline constexpr std::array<FileKindInfo, 6> FileKinds{{
    {FileKind::Product, 'P', 2, 2, DefaultNameRule::CutLine, 2, ""},
    {FileKind::Calibration, 'C', 3, 0, DefaultNameRule::Fixed, 0, "Calibration.txt"},
    {FileKind::Diagnostic, 'D', 4, 0, DefaultNameRule::Fixed, 0, "Diagnostic.txt"},
    {FileKind::Language, 'L', 5, 5, DefaultNameRule::CutLine, 1, ""},
    {FileKind::Normalization, 'N', 6, 6, DefaultNameRule::Fixed, 0, "Normalization.txt"},
    {FileKind::Key, 'K', 7, 7, DefaultNameRule::Fixed, 0, "Key.txt"},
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

// Product names escape Greek and Cyrillic capitals as "$" plus one character.
struct ProductNameEscape
{
    const char *code;
    char16_t letter;
};

inline constexpr std::array<ProductNameEscape, 28> ProductNameEscapes{{
    {"$A", 0x0394}, {"$B", 0x0398}, {"$C", 0x039B}, {"$D", 0x039E},  {"$E", 0x03A3}, {"$F", 0x03A8},
    {"$G", 0x03A9}, {"$H", 0x0401}, {"$I", 0x042A}, {"$J", 0x0413},  {"$K", 0x0417}, {"$L", 0x0411},
    {"$M", 0x042C}, {"$N", 0x042E}, {"$O", 0x041F}, {"$P", 0x042F},  {"$Q", 0x0428}, {"$R", 0x0429},
    {"$S", 0x0426}, {"$T", 0x0419}, {"$U", 0x0414}, {"$V", 0x0416},  {"$W", 0x042D}, {"$X", 0x0427},
    {"$Y", 0x0418}, {"$Z", 0x041B}, {"$[", 0x042B}, {"$\\", 0x0424},
}};

// Shown for a "$" that starts no known escape.
inline constexpr char16_t UnknownEscapeLetter = 0x2610;

struct DecodedProductName
{
    QString name;
    bool hadEscape = false; // a "$" was seen: the list switches to its Greek character set
};

// Decodes one name line as the tester sends it (characters 0x20 to 0x7F).
DecodedProductName decodeProductName(const QString &line);
