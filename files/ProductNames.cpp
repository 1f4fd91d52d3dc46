#include "files/ProductNames.h"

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
        char16_t letter = UnknownEscapeLetter;
        for (const ProductNameEscape &escape : ProductNameEscapes) {
            if (code == QLatin1String(escape.code)) {
                letter = escape.letter;
                break;
            }
        }
        result.name.append(QChar(letter));
        p += 2; // the character after "$" is always used up
    }
    return result;
}
