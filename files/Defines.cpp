/*
 * Looks up file kinds by their first line and turns the tester's name lines into displayable text.
 */
#include "files/Defines.h"

const FileKindInfo &fileKindInfo(FileKind kind)
{
    // The enum value is the index, so FileKinds must keep the order of FileKind.
    return FileKinds[static_cast<size_t>(kind)];
}

bool isKindLine(const QString &line0, FileKind kind)
{
    return line0.size() == 1 && line0.at(0) == QLatin1Char(fileKindInfo(kind).letter);
}

QString cutAfterFirstBlank(const QString &line)
{
    // The blank itself is kept: "AB 12" gives "AB ".
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.left(blank + 1);
}

DecodedProductName decodeProductName(const QString &line)
{
    DecodedProductName result;
    qsizetype p = 0;
    while (p < line.size()) {
        const QChar c = line.at(p);
        if (c != QLatin1Char('$')) {
            result.name.append(c);
            ++p;
            continue;
        }
        result.hadEscape = true;
        // A "$" as the last character is compared on its own and matches nothing.
        const QString code = line.mid(p, 2);
        // Stays in place when no code matches, so "$a" shows as the box U+2610.
        char16_t letter = UnknownEscapeLetter;
        for (const ProductNameEscape &escape : ProductNameEscapes) {
            if (code == QLatin1String(escape.code)) {
                letter = escape.letter;
                break;
            }
        }
        result.name.append(QChar(letter));
        // "A$Bx" gives A, U+0398, x. After a final "$" this steps one past the end, which the loop
        // condition allows for.
        p += 2; // the character after "$" is always used up
    }
    return result;
}
