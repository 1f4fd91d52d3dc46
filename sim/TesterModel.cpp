/*
 * Keeps a tester's stored files in memory and answers raw reports from them. The constructor fills
 * the files and slots from the built-in samples, then each report enters through
 * handleOutputReport(), which looks at byte 0 and hands it to handleRequest() for exactly one
 * reply or to handleWrite() for none. Both paths share the product slots and the language,
 * normalization and key files, so a written file shows up in the next read. maxTextLength() ties
 * them together: samples, writes and replies are measured against the same limit, and textReply()
 * builds the reply buffer for every request.
 */
#include "sim/TesterModel.h"

#include <QFile>

#include <algorithm>

// Q_INIT_RESOURCE must be used outside any namespace; the samples live in a static library,
// so nothing would pull them in otherwise.
static void initSampleResources()
{
    Q_INIT_RESOURCE(samples);
}

namespace {

// Reads one built-in sample from the compiled-in resources. A file that cannot be opened gives an
// empty array, which the model treats like a file that is not there or a free slot.
QByteArray sample(const char *name)
{
    QFile file(QStringLiteral(":/kvlsim/samples/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names a code for the log lines only. handleWrite() uses it too, which works because the write
// codes 2, 5, 6 and 7 have the same values as the read requests for the same files.
const char *requestName(quint8 code)
{
    switch (code) {
    case TesterWire::ReadProduct:
        return "product file";
    case TesterWire::ReadCalibration:
        return "calibration file";
    case TesterWire::ReadDiagnostic:
        return "diagnostic file";
    case TesterWire::ReadLanguage:
        return "language file";
    case TesterWire::ReadNormalization:
        return "normalization file";
    case TesterWire::ReadKey:
        return "key file";
    case TesterWire::ProductName:
        return "product name";
    case TesterWire::SelectProduct:
        return "select product";
    case TesterWire::ProductSlotCount:
        return "slot count";
    case TesterWire::DeleteProduct:
        return "delete product";
    default:
        return "unknown";
    }
}

} // namespace

TesterModel::TesterModel() : TesterModel(Settings()) {}

// The order matters: the resources must be registered before sample() opens them, and m_settings
// must be set before maxTextLength() measures a sample against it.
TesterModel::TesterModel(const Settings &settings) : m_settings(settings)
{
    initSampleResources();
    // The upper bound keeps the slot count within one reply byte and each slot within reach of the
    // one-byte request argument. The lower bound keeps resize() from getting a negative size.
    m_settings.slotCount = std::clamp(m_settings.slotCount, 0, 255);

    // With short input reports a sample that could not be sent whole is left out, as a write
    // of it would be refused.
    const auto fitting = [this](const char *name, int textStart) {
        const QByteArray file = sample(name);
        return file.size() <= maxTextLength(textStart) ? file : QByteArray();
    };
    keyFile = fitting("key.txt", 1);
    calibrationFile = fitting("calibration.txt", 1);
    diagnosticFile = fitting("diagnostic.txt", 1);
    languageFile = fitting("language.txt", 1);
    normalizationFile = fitting("normalization.txt", 1);

    // Slot 3 is left free so the utility meets a gap between used slots.
    productSlots.resize(m_settings.slotCount);
    const std::pair<int, const char *> products[] = {{0, "product-wheat.txt"},
                                                     {1, "product-barley.txt"},
                                                     {2, "product-corn.txt"},
                                                     {4, "product-soybeans.txt"}};
    for (const auto &[slot, name] : products) {
        // A small tester takes only the samples whose slot it has: with three slots the file for
        // slot 4 is skipped.
        if (slot < productSlots.size())
            productSlots[slot] = fitting(name, 2);
    }
}

// The text starts at textStart and must end, with its NUL, before byte inputLength - textStart.
// With 4097-byte reports and a start of 1, text fills bytes 1 to 4094 and the NUL sits at 4095, so
// 4094 bytes fit; with a start of 2 it is 4092. Very short reports give a negative result, which
// callers have to expect.
int TesterModel::maxTextLength(int textStart) const
{
    return m_settings.inputLength - 2 * textStart - 1;
}

// Splitting at LF leaves the CR on each line, so it is taken off here. "a\r\nb\r\nWheat\r\n" gives
// "Wheat"; a file with fewer than two line feeds, such as an empty slot, gives an empty name.
QByteArray TesterModel::productName(const QByteArray &productFile)
{
    const QList<QByteArray> lines = productFile.split('\n');
    if (lines.size() < 3)
        return {};
    QByteArray name = lines.at(2);
    if (name.endsWith('\r'))
        name.chop(1);
    return name;
}

QList<QByteArray> TesterModel::handleOutputReport(const QByteArray &report)
{
    if (reportObserver)
        reportObserver(report);
    if (report.isEmpty()) {
        log(QStringLiteral("empty report ignored"));
        return {};
    }
    const quint8 id = quint8(report.at(0));
    if (id == TesterWire::RequestReport) {
        // A request cut short reads as zeros: a missing code becomes 0, which is unknown and still
        // gets a blank reply, and a missing argument means slot 0.
        const quint8 code = report.size() > 1 ? quint8(report.at(1)) : 0;
        const quint8 argument = report.size() > 2 ? quint8(report.at(2)) : 0;
        return {handleRequest(code, argument)};
    }
    // Calibration and diagnostic files have no write code, so reports with ID 3 or 4 fall through
    // to the ignored case below.
    if (id == TesterWire::WriteProduct || id == TesterWire::WriteLanguage ||
        id == TesterWire::WriteNormalization || id == TesterWire::WriteKey) {
        handleWrite(id, report);
        return {};
    }
    log(QStringLiteral("report ID %1 ignored").arg(id));
    return {};
}

// Builds a reply of exactly inputLength bytes. The zero fill doubles as the NUL that ends the
// text, and an empty text gives a reply with only byte 0 set.
QByteArray TesterModel::textReply(int textStart, const QByteArray &text) const
{
    QByteArray reply(m_settings.inputLength, '\0');
    if (reply.isEmpty())
        return reply;
    // Byte 0 tells where the text starts: 2 means byte 2, 1 means byte 1.
    reply[0] = char(textStart == 2 ? quint8(TesterWire::ReadProduct) : TesterWire::RequestReport);
    // Only a file set directly on the model can be too long; the tester sends what fits.
    const qsizetype length =
        std::min<qsizetype>(text.size(), std::max(0, maxTextLength(textStart)));
    // Replacing as many bytes as are inserted keeps the report length unchanged. For a product
    // file in a 3-byte report the limit is 3 - 4 - 1 = -2, raised to 0 above, so no text is
    // written.
    if (length > 0)
        reply.replace(textStart, length, text.constData(), length);
    return reply;
}

QByteArray TesterModel::handleRequest(quint8 code, quint8 argument)
{
    log(QStringLiteral("request %1 (%2) argument %3")
            .arg(code)
            .arg(QLatin1String(requestName(code)))
            .arg(argument));
    // With ten slots, arguments 0 to 9 are in range. Every case below that indexes productSlots
    // depends on this check.
    const bool slotInRange = argument < productSlots.size();
    switch (code) {
    case TesterWire::ReadProduct:
        // Product files come with the text from byte 2, unlike every other reply.
        return textReply(2, slotInRange ? productSlots.at(argument) : QByteArray());
    case TesterWire::ReadCalibration:
        return textReply(1, calibrationFile);
    case TesterWire::ReadDiagnostic:
        return textReply(1, diagnosticFile);
    case TesterWire::ReadLanguage:
        return textReply(1, languageFile);
    case TesterWire::ReadNormalization:
        return textReply(1, normalizationFile);
    case TesterWire::ReadKey:
        return textReply(1, keyFile);
    case TesterWire::ProductName:
        if (!slotInRange)
            return textReply(1, {});
        return textReply(1, productName(productSlots.at(argument)) + "\r\n");
    case TesterWire::SelectProduct: {
        if (!slotInRange)
            return textReply(1, {});
        // Slots count from 0 on the wire but from 1 in the text: selecting free slot 3 answers
        // "Slot 4 is empty".
        const QByteArray &product = productSlots.at(argument);
        const QByteArray line =
            product.isEmpty() ? QByteArray("Slot ") + QByteArray::number(argument + 1) + " is empty"
                              : productName(product);
        return textReply(1, line + "\r\n");
    }
    case TesterWire::ProductSlotCount: {
        QByteArray reply = textReply(1, {});
        // The count travels as a raw number in byte 2, not as text, and byte 1 stays zero. Ten
        // slots give the byte 10.
        if (reply.size() > 2)
            reply[2] = char(slotCountByteOverride.value_or(quint8(productSlots.size())));
        return reply;
    }
    case TesterWire::DeleteProduct: {
        QByteArray reply = textReply(1, {});
        // Byte 1 of the reply is a status: 0 when a file was removed, 1 when the slot was already
        // free or out of range. Deleting the same slot twice therefore gives 0 and then 1.
        const bool deleted = slotInRange && !productSlots.at(argument).isEmpty();
        if (deleted)
            productSlots[argument].clear();
        if (reply.size() > 1)
            reply[1] = char(deleted ? 0 : 1);
        log(deleted ? QStringLiteral("slot %1 emptied").arg(argument)
                    : QStringLiteral("slot %1: nothing to delete").arg(argument));
        return reply;
    }
    default:
        return textReply(1, {});
    }
}

// Stores the text of one written file, or logs why it was not stored. The sender gets no reply in
// either case, so the log is where a refusal shows.
void TesterModel::handleWrite(quint8 code, const QByteArray &report)
{
    const int textStart = code == TesterWire::WriteProduct ? 2 : 1;
    QByteArray text = report.mid(textStart);
    // Reports are padded with zeros, so the text ends at the first NUL; without the cut the
    // padding would be stored and counted against the size limit.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);

    const char *name = requestName(code);
    // Storing an empty product would leave its slot looking free, and an empty text for another
    // file would erase it.
    if (text.isEmpty()) {
        log(QStringLiteral("write %1: empty text ignored").arg(QLatin1String(name)));
        return;
    }
    // Stored files must come back whole in a reply, which starts its text at the same byte.
    if (text.size() > maxTextLength(textStart)) {
        log(QStringLiteral("write %1 refused: %2 bytes do not fit a %3-byte input report")
                .arg(QLatin1String(name))
                .arg(text.size())
                .arg(m_settings.inputLength));
        return;
    }

    switch (code) {
    case TesterWire::WriteProduct: {
        // An empty array marks a free slot, and the lowest one is taken. With ten slots and all
        // samples loaded, the first product goes to slot 3 and the next to slot 5; after slot 1 is
        // deleted, that one is filled first.
        const qsizetype slot = productSlots.indexOf(QByteArray());
        if (slot < 0) {
            log(QStringLiteral("write product file ignored: no free slot"));
            return;
        }
        productSlots[slot] = text;
        log(QStringLiteral("write product file: %1 bytes stored in slot %2")
                .arg(text.size())
                .arg(slot));
        return;
    }
    case TesterWire::WriteLanguage:
        languageFile = text;
        break;
    case TesterWire::WriteNormalization:
        normalizationFile = text;
        break;
    case TesterWire::WriteKey:
        keyFile = text;
        break;
    default:
        return;
    }
    log(QStringLiteral("write %1: %2 bytes stored").arg(QLatin1String(name)).arg(text.size()));
}

void TesterModel::log(const QString &line) const
{
    if (logger)
        logger(line);
}
