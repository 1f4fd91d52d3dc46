#include "files/SerialFolderName.h"

#include <QByteArray>
#include <QStringList>

namespace {

const QString kNoSerialNumber = QStringLiteral("%no-serial-number");

bool isForbidden(char32_t c)
{
    return c < 0x20 || c == 0x7f || c == '%' || c == '/' || c == '\\' || c == ':' || c == '*' ||
           c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

// Windows opens a device, not a file, for these names, with or without an extension.
bool isDeviceName(const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),
                                   QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(stem))
        return true;
    return stem.size() == 4 &&
           (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

QString encoded(const QString &character)
{
    QString text;
    for (const char byte : character.toUtf8())
        text += QStringLiteral("%%1").arg(uint(quint8(byte)), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

QString serialFolderName(const QString &serialNumber)
{
    if (serialNumber.isEmpty())
        return kNoSerialNumber;
    // Whole characters, so that a surrogate pair is kept or encoded as one.
    QStringList characters;
    for (qsizetype i = 0; i < serialNumber.size(); ++i) {
        const qsizetype length =
            serialNumber.at(i).isHighSurrogate() && i + 1 < serialNumber.size() ? 2 : 1;
        characters << serialNumber.mid(i, length);
        i += length - 1;
    }
    const qsizetype last = characters.size() - 1;
    const bool device = isDeviceName(serialNumber);
    const qsizetype deviceEnd = serialNumber.section(QLatin1Char('.'), 0, 0).size() - 1;
    QString name;
    qsizetype position = 0; // in UTF-16 units, to find the device name's end
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString &character = characters.at(i);
        const char32_t c = character.size() == 1 ? character.at(0).unicode() : 0x10000;
        const bool encode = isForbidden(c) || (i == 0 && c == '.') ||
                            (i == last && (c == '.' || c == ' ')) ||
                            (device && position == deviceEnd);
        name += encode ? encoded(character) : character;
        position += character.size();
    }
    return name;
}

QString serialFromFolderName(const QString &folderName)
{
    if (folderName.isEmpty() || folderName == kNoSerialNumber)
        return QString();
    QByteArray bytes;
    qsizetype plainFrom = 0; // the run of characters kept as they were
    for (qsizetype i = 0; i < folderName.size(); ++i) {
        if (folderName.at(i) != QLatin1Char('%'))
            continue;
        const int high = i + 2 < folderName.size() ? hexValue(folderName.at(i + 1)) : -1;
        const int low = high >= 0 ? hexValue(folderName.at(i + 2)) : -1;
        if (low < 0)
            return QString();
        bytes += folderName.mid(plainFrom, i - plainFrom).toUtf8();
        bytes += char(high * 16 + low);
        i += 2;
        plainFrom = i + 1;
    }
    bytes += folderName.mid(plainFrom).toUtf8();
    const QString serial = QString::fromUtf8(bytes);
    // Only a name this encoding gives back is one it made.
    return serialFolderName(serial) == folderName ? serial : QString();
}
