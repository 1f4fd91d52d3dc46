/*
 * Turns a serial number into a folder name by escaping its UTF-8 bytes one by one, then handling
 * device names, then length. The order matters: each later step works on the escaped name. By then
 * every "%" starts a three-byte escape, which the cut relies on.
 */
#include "files/SerialFolderName.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {

bool needsEscape(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F)
        return true;
    if (c >= 'a' && c <= 'z')
        return true;
    return QByteArrayView("%/\\:*?\"<>|").contains(c);
}

QByteArray escaped(char c)
{
    return '%' +
           QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
}

bool isWindowsDeviceName(const QByteArray &name)
{
    // The device names count with any extension: "CON.txt" is the console too.
    const QByteArray base = name.left(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
    // Capitals are enough: lower-case letters are already escaped, so "con" arrives as
    // "%63%6F%6E".
    static const QList<QByteArray> devices{"CON", "PRN", "AUX", "NUL"};
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith("COM") || base.startsWith("LPT")) &&
           base.at(3) >= '0' && base.at(3) <= '9';
}

} // namespace

QString serialFolderName(const QString &serialNumber)
{
    const QByteArray bytes = serialNumber.toUtf8();
    if (bytes.isEmpty())
        return QString();
    QByteArray name;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool edge = (i == 0 && c == '.') || (i == bytes.size() - 1 && (c == '.' || c == ' '));
        name += needsEscape(c) || edge ? escaped(c) : QByteArray(1, c);
    }
    // "COM1" becomes "%43OM1". This adds two bytes, so it comes before the length test.
    if (isWindowsDeviceName(name))
        name = escaped(name.at(0)) + name.mid(1);
    constexpr qsizetype MaxBytes = 200;
    if (name.size() > MaxBytes) {
        // Cut only between escapes, so the kept part still reads back.
        qsizetype cut = 150;
        // A "%" at 148 or 149 starts an escape that would be split, so the cut moves back to it;
        // one at 147 ends at 149 and stays whole.
        if (name.lastIndexOf('%', cut - 1) > cut - 3)
            cut = name.lastIndexOf('%', cut - 1);
        name = name.left(cut) + "%%" +
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    return QString::fromLatin1(name);
}
