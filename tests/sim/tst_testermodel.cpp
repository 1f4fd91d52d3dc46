/*
 * Tests the simulated tester first by direct calls, handing output reports to a TesterModel and
 * comparing its replies and stored files, then once over the bus through a SimDeviceServer. Two
 * report shapes run through it: a request has 1 in byte 0, then its code and argument, and gets
 * one reply; a write has the code itself in byte 0, then a text, and gets none, so its effect is
 * read back from the model. The bus test sends the same reports framed through a small socket
 * client and checks when and in what order the replies come.
 */
#include "sim/SimDeviceServer.h"
#include "sim/TesterModel.h"
#include "simbus/BusSocket.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QTest>

#include <utility>
#include <vector>

namespace {

// The report needs at least three bytes, since the argument goes into byte 2; a model with shorter
// output reports can't be asked through this. Bytes after the argument stay zero.
QByteArray requestReport(const TesterModel &model, quint8 code, quint8 argument)
{
    QByteArray report(model.settings().outputLength, '\0');
    report[0] = 1;
    report[1] = char(code);
    report[2] = char(argument);
    return report;
}

QByteArray writeReport(const TesterModel &model, quint8 code, const QByteArray &text)
{
    // The length is the model's, not the text's, so the zeros left after the text end it for the
    // model.
    QByteArray report(model.settings().outputLength, '\0');
    report[0] = char(code);
    // Overwrites as many bytes as the text has, so the report keeps its length while the text
    // fits. A text that ran past the end would make the report longer than the device's.
    report.replace(code == TesterWire::ReadProduct ? 2 : 1, text.size(), text);
    return report;
}

// The one reply a request must get.
QByteArray ask(TesterModel &model, quint8 code, quint8 argument)
{
    const QList<QByteArray> replies =
        model.handleOutputReport(requestReport(model, code, argument));
    // The marker makes a caller's comparison fail even where only byte 1 is looked at: its second
    // character is 'r', neither of the codes 0 and 1 that a delete answers.
    return replies.size() == 1 ? replies.first() : QByteArray("wrong number of replies");
}

// A text reply: byte 0 says where the text starts (1 or 2), zeros up to the input length.
QByteArray textReply(int inputLength, int textStart, const QByteArray &text)
{
    QByteArray reply(inputLength, '\0');
    reply[0] = char(textStart);
    reply.replace(textStart, text.size(), text);
    return reply;
}

// What the utility reads out of a text reply: bytes before inputLength - textStart, up to a NUL.
QByteArray decodedText(const QByteArray &reply, int textStart)
{
    // With 64-byte replies and a product text from byte 2 this takes 60 bytes, 2 to 61. A text of
    // 59 bytes therefore still has its NUL inside the window.
    const QByteArray text = reply.mid(textStart, reply.size() - 2 * textStart);
    const qsizetype end = text.indexOf('\0');
    return end < 0 ? text : text.left(end);
}

// The utility's end of one device's connection, as this system carries the bus: a socket file
// on Linux, a file naming a loopback port on Windows. Only the connect waits, at most 5 s:
// received() takes what has come, and the test's own event loop lets the device answer.
class BusClient
{
public:
    explicit BusClient(const QString &path)
    {
        std::error_code error;
        bool pending = false;
        // The connect may be made at once, fail at once or still be under way. Only the last case
        // needs the wait below.
        m_handle = BusSocket::startConnect(path, &error, &pending);
        if (m_handle == BusSocket::NoHandle)
            return;
        if (pending) {
            // A wait that ends in time tells only that the connect is over, not that it worked, so
            // its error is asked as well. Any failure leaves NoHandle, which isConnected()
            // reports.
            std::vector<BusSocket::Wait> waits{{m_handle, true}};
            if (BusSocket::wait(waits, 5000) <= 0 || BusSocket::connectError(m_handle))
                close();
        }
    }
    ~BusClient() { close(); }
    // The client owns its handle and closes it when destroyed; a copy would close the same handle
    // a second time.
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;

    bool isConnected() const { return m_handle != BusSocket::NoHandle; }
    // One send may take only part of the bytes, so the rest is sent until nothing is left. An
    // error returns false though earlier parts may have gone out. Without a connection only an
    // empty write counts as done.
    bool write(const QByteArray &bytes)
    {
        qint64 sent = 0;
        while (isConnected() && sent < bytes.size()) {
            std::error_code error;
            const qint64 count =
                BusSocket::send(m_handle, bytes.constData() + sent, bytes.size() - sent, &error);
            if (count < 0)
                return false;
            sent += count;
        }
        return sent == bytes.size();
    }
    // Everything received so far and not yet taken.
    const QByteArray &received()
    {
        char chunk[4096];
        std::error_code error;
        while (isConnected()) {
            // Nothing to read, a closed connection and an error all end the loop alike; the caller
            // sees only that no more bytes came.
            const qint64 count = BusSocket::receive(m_handle, chunk, sizeof chunk, &error);
            if (count <= 0)
                break;
            m_received.append(chunk, count);
        }
        return m_received;
    }
    QByteArray take()
    {
        // Fetches first, so the caller also gets what came since the last look; then the buffer
        // starts empty again.
        received();
        return std::exchange(m_received, QByteArray());
    }

private:
    void close()
    {
        if (m_handle != BusSocket::NoHandle)
            BusSocket::close(m_handle);
        // Forgetting the handle makes a second close harmless, as when the constructor gives up
        // and the destructor runs later.
        m_handle = BusSocket::NoHandle;
    }

    BusSocket::Handle m_handle = BusSocket::NoHandle;
    QByteArray m_received;
};

} // namespace

// Each test builds a model of its own, so none depends on what another has written or deleted. A
// slot ending in _data fills the rows with which Qt Test runs the slot of the same name.
class TestTesterModel : public QObject
{
    Q_OBJECT
private slots:
    void sampleFilesAreStoredFiles();
    void replyBytes();
    void requestReplies_data();
    void requestReplies();
    void slotCountByte();
    void writesStoreFiles();
    void writeLengthLimit_data();
    void writeLengthLimit();
    void deleteEmptiesSlot();
    void anyReportGetsAtMostOneWholeReply_data();
    void anyReportGetsAtMostOneWholeReply();
    void replyDelayHoldsEveryReplyInOrder();
};

void TestTesterModel::sampleFilesAreStoredFiles()
{
    const TesterModel model;
    const QList<std::pair<char, QByteArray>> files = {
        {'K', model.keyFile},      {'C', model.calibrationFile},   {'D', model.diagnosticFile},
        {'L', model.languageFile}, {'N', model.normalizationFile},
    };
    // Only filled product slots join the list: a free slot is an empty array and would fail the
    // check for its first line.
    QList<std::pair<char, QByteArray>> all = files;
    for (const QByteArray &product : model.productSlots) {
        if (!product.isEmpty())
            all.append({'P', product});
    }
    for (const auto &[kind, file] : all) {
        QVERIFY2(file.startsWith(QByteArray(1, kind) + "\r\n"), file.constData());
        QVERIFY2(file.endsWith("\r\n"), file.constData());
        // Equal counts mean that each LF has a CR before it.
        QCOMPARE(file.count('\n'), file.count("\r\n")); // no bare LF line endings
    }
    QCOMPARE(model.productSlots.size(), 10);
    // Five single files and four filled product slots, nine in all.
    QCOMPARE(all.size(), files.size() + 4);
    QVERIFY(!model.productSlots.at(0).isEmpty());
    QVERIFY(model.productSlots.at(3).isEmpty());
    QCOMPARE(TesterModel::productName(model.productSlots.at(1)), QByteArray("$A$G$E Barley"));
    QCOMPARE(model.keyFile, QByteArray("K\r\nKV-204871\r\nKVL-3\r\n"));

    const TesterModel fewSlots({4097, 4097, 2});
    QCOMPARE(fewSlots.productSlots.size(), 2);

    // 64-byte input reports carry at most 59 bytes of a product file.
    const TesterModel shortReports({64, 64, 10});
    // Makes sure the first sample is really over the limit; with a shorter one, the empty slot
    // checked next would prove nothing.
    QVERIFY(model.productSlots.at(0).size() > 59);
    QVERIFY(shortReports.productSlots.at(0).isEmpty());
    QCOMPARE(shortReports.keyFile, model.keyFile);
}

void TestTesterModel::replyBytes()
{
    // The byte layouts spelled out once, independent of any helper.
    TesterModel model({16, 8, 10});
    // Ten bytes of text: in the 16-byte reply they follow two leading bytes and leave four zeros
    // at the end.
    model.productSlots[0] = "P\r\n1\r\nAB\r\n";
    QCOMPARE(ask(model, 2, 0), QByteArray("\x02\x00P\r\n1\r\nAB\r\n\x00\x00\x00\x00", 16));
    // The literal is split after \x01 because A and B are hex digits and would be read as part of
    // the escape. The length is given since the text holds NULs, at which a plain conversion would
    // stop.
    QCOMPARE(ask(model, 18, 0), QByteArray("\x01"
                                           "AB\r\n\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                                           16));
    // Byte 2 is 0x0a, the ten slots of the settings.
    QCOMPARE(ask(model, 21, 0), QByteArray("\x01\x00\x0a", 3) + QByteArray(13, '\0'));
    // The same delete is asked twice: byte 1 is 0 when it emptied the slot and 1 when the slot was
    // empty already.
    QCOMPARE(ask(model, 33, 0), QByteArray("\x01\x00", 2) + QByteArray(14, '\0'));
    QCOMPARE(ask(model, 33, 0), QByteArray("\x01\x01", 2) + QByteArray(14, '\0'));
}

void TestTesterModel::requestReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("textStart");
    QTest::addColumn<QByteArray>("text");

    // The expected files come from a second default model, which starts with the same samples as
    // the one requestReplies() asks.
    const TesterModel model;
    QTest::newRow("product file") << 2 << 1 << 2 << model.productSlots.at(1);
    QTest::newRow("product file of free slot") << 2 << 3 << 2 << QByteArray();
    QTest::newRow("product file beyond last slot") << 2 << 10 << 2 << QByteArray();
    QTest::newRow("calibration") << 3 << 0 << 1 << model.calibrationFile;
    QTest::newRow("diagnostic") << 4 << 0 << 1 << model.diagnosticFile;
    QTest::newRow("language") << 5 << 0 << 1 << model.languageFile;
    QTest::newRow("normalization") << 6 << 0 << 1 << model.normalizationFile;
    QTest::newRow("key") << 7 << 0 << 1 << model.keyFile;
    QTest::newRow("key ignores argument") << 7 << 200 << 1 << model.keyFile;
    QTest::newRow("name") << 18 << 2 << 1 << QByteArray("$Q$Y$T Corn\r\n");
    // A free slot answers an empty line, a slot beyond the last no text at all; the product file
    // request answers both alike.
    QTest::newRow("name of free slot") << 18 << 3 << 1 << QByteArray("\r\n");
    QTest::newRow("name beyond last slot") << 18 << 10 << 1 << QByteArray();
    QTest::newRow("name of slot 255") << 18 << 255 << 1 << QByteArray();
    QTest::newRow("select") << 19 << 4 << 1 << QByteArray("Soybeans\r\n");
    // The argument counts slots from 0, the message from 1: argument 3 is "Slot 4".
    QTest::newRow("select free slot") << 19 << 3 << 1 << QByteArray("Slot 4 is empty\r\n");
    QTest::newRow("select beyond last slot") << 19 << 10 << 1 << QByteArray();
    // A code the model doesn't know still gets a whole reply, with 1 in byte 0 and zeros after it.
    QTest::newRow("unknown code") << 99 << 0 << 1 << QByteArray();
    QTest::newRow("code 0") << 0 << 0 << 1 << QByteArray();
}

void TestTesterModel::requestReplies()
{
    QFETCH(int, code);
    QFETCH(int, argument);
    QFETCH(int, textStart);
    QFETCH(QByteArray, text);
    TesterModel model;
    const QByteArray reply = ask(model, quint8(code), quint8(argument));
    // Compares all 4097 bytes, the default input length, so stray bytes after the text fail too.
    QCOMPARE(reply, textReply(4097, textStart, text));
    if (!text.isEmpty())
        QVERIFY(text.endsWith("\r\n")); // the utility drops the last two characters
}

void TestTesterModel::slotCountByte()
{
    TesterModel model({64, 64, 3});
    QCOMPARE(ask(model, 21, 0), QByteArray("\x01\x00\x03", 3) + QByteArray(61, '\0'));
    // The override changes only the byte the reply reports; the model was built with three slots.
    model.slotCountByteOverride = 0xFF;
    QCOMPARE(ask(model, 21, 0), QByteArray("\x01\x00\xff", 3) + QByteArray(61, '\0'));
    QCOMPARE(TesterModel({64, 64, 500}).productSlots.size(), 255); // what the byte carries
}

void TestTesterModel::writesStoreFiles()
{
    // Slots 3 and 5 are free. The writes below fill the lower one first, then the other, and the
    // third write finds none.
    TesterModel model({4097, 4097, 6}); // slots 0, 1, 2 and 4 hold the samples
    const QByteArray rye = "P\r\n55\r\nRye\r\n";
    QVERIFY(model.handleOutputReport(writeReport(model, 2, rye)).isEmpty());
    QCOMPARE(model.productSlots.at(3), rye);
    QCOMPARE(ask(model, 18, 3), textReply(4097, 1, "Rye\r\n"));

    // The text ends at the first NUL.
    const QByteArray oats = "P\r\n56\r\nOats\r\n";
    // Only the part before the NUL may be stored; the junk stands for leftover bytes in a report.
    model.handleOutputReport(writeReport(model, 2, oats + '\0' + "junk"));
    QCOMPARE(model.productSlots.at(5), oats);

    // The whole list is kept, so a product that overwrote any slot would show.
    const QList<QByteArray> before = model.productSlots;
    model.handleOutputReport(writeReport(model, 2, "P\r\n57\r\nMillet\r\n"));
    QCOMPARE(model.productSlots, before); // no free slot left

    const QList<std::pair<quint8, QByteArray TesterModel::*>> replaced = {
        {5, &TesterModel::languageFile},
        {6, &TesterModel::normalizationFile},
        {7, &TesterModel::keyFile},
    };
    for (const auto &[code, file] : replaced) {
        // Picks the file's kind letter by its code: 5 gives index 1, L; 6 gives N and 7 gives K.
        // The question mark only fills index 0.
        const QByteArray text =
            QByteArray(1, "?LNK"[code - 4]) + "\r\nnew " + QByteArray::number(code) + "\r\n";
        QVERIFY(model.handleOutputReport(writeReport(model, code, text)).isEmpty());
        QCOMPARE(model.*file, text);
        // The code that wrote the file in byte 0 reads it back as a request's byte 1.
        QCOMPARE(ask(model, code, 0), textReply(4097, 1, text));
    }
}

void TestTesterModel::writeLengthLimit_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");
    // With 64-byte input reports: product texts start at byte 2, the others at byte 1.
    QTest::newRow("product at limit") << 2 << 59 << true;
    QTest::newRow("product over limit") << 2 << 60 << false;
    QTest::newRow("key at limit") << 7 << 61 << true;
    QTest::newRow("key over limit") << 7 << 62 << false;
}

void TestTesterModel::writeLengthLimit()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(bool, stored);
    // Output reports of 128 bytes carry even the longest text here, 62 bytes from byte 1, so only
    // the 64-byte input length can refuse it.
    TesterModel model({64, 128, 10});
    QStringList log;
    model.logger = [&log](const QString &line) { log.append(line); };
    // Pads to two bytes short of the length and closes with CR LF: for 59, the first line and
    // filler make 57.
    const QByteArray text = QByteArray("X\r\n").leftJustified(length - 2, 'x') + "\r\n";
    QCOMPARE(text.size(), length);

    // Looked up before the write, which fills the first free slot; afterwards the search would
    // find another. A key request ignores this argument.
    const qsizetype freeSlot = model.productSlots.indexOf(QByteArray());
    model.handleOutputReport(writeReport(model, quint8(code), text));
    const int textStart = code == 2 ? 2 : 1;
    const QByteArray reply = ask(model, quint8(code), quint8(freeSlot));
    QCOMPARE(decodedText(reply, textStart) == text, stored);
    // A write gets no reply, so the log is where a refusal shows.
    if (!stored)
        QVERIFY(log.join('\n').contains(QLatin1String("refused")));
}

void TestTesterModel::deleteEmptiesSlot()
{
    TesterModel model;
    QCOMPARE(ask(model, 33, 0).at(1), '\0');
    QVERIFY(model.productSlots.at(0).isEmpty());
    QCOMPARE(ask(model, 18, 0), textReply(4097, 1, "\r\n"));
    QCOMPARE(ask(model, 33, 0).at(1), '\1');

    // Slot 10 is one past the last: the delete answers 1, as for an empty slot, and must leave the
    // others alone.
    const QList<QByteArray> before = model.productSlots;
    QCOMPARE(ask(model, 33, 10).at(1), '\1');
    QCOMPARE(model.productSlots, before);

    // Slot 3 is free as well, but the emptied slot 0 comes first and takes the new product.
    model.handleOutputReport(writeReport(model, 2, "P\r\n60\r\nRice\r\n"));
    QCOMPARE(TesterModel::productName(model.productSlots.at(0)), QByteArray("Rice"));
}

void TestTesterModel::anyReportGetsAtMostOneWholeReply_data()
{
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<int>("outputLength");
    QTest::newRow("short reports") << 32 << 8;
    // Two bytes hold only the report's first byte and the code, so here the model must do without
    // an argument.
    QTest::newRow("tiny reports") << 2 << 2;
}

// Runs 256 first bytes, 256 codes and five arguments, 327,680 reports a row, plus three that are
// cut short. One model takes them all, so later reports meet slots already emptied or filled by
// earlier ones.
void TestTesterModel::anyReportGetsAtMostOneWholeReply()
{
    QFETCH(int, inputLength);
    QFETCH(int, outputLength);
    TesterModel model({quint16(inputLength), quint16(outputLength), 10});
    QList<QByteArray> reports = {QByteArray(), QByteArray("\x01"), QByteArray("\x01\x07")};
    for (int id = 0; id < 256; ++id) {
        for (int code = 0; code < 256; ++code) {
            // The first slot, the last, the one after it, and the greatest values of a signed and
            // an unsigned byte.
            for (int argument : {0, 9, 10, 127, 255}) {
                QByteArray report(outputLength, '\0');
                report[0] = char(id);
                if (outputLength > 1)
                    report[1] = char(code);
                if (outputLength > 2)
                    report[2] = char(argument);
                reports.append(report);
            }
        }
    }
    for (const QByteArray &report : std::as_const(reports)) {
        const QList<QByteArray> replies = model.handleOutputReport(report);
        // Byte 0 alone decides: even the one-byte report 0x01, with no code, must get a
        // full-length reply.
        const bool isRequest = !report.isEmpty() && report.at(0) == 1;
        QCOMPARE(replies.size(), isRequest ? 1 : 0);
        if (isRequest)
            QCOMPARE(replies.first().size(), inputLength);
    }
}

QTEST_GUILESS_MAIN(TestTesterModel)
#include "tst_testermodel.moc"

// On the bus, with --reply-delay: no reply before its wait, and two requests sent at once are
// answered in the order they came.
void TestTesterModel::replyDelayHoldsEveryReplyInOrder()
{
    constexpr int delayMs = 300;
    QTemporaryDir bus;
    // Declared before the server, which is given its address, so it is destroyed after it.
    TesterModel model({64, 64, 10});
    // The two lengths repeat the model's, so that the device announces the reports it really takes
    // and gives.
    SimBus::Hello hello{0x0894, 0x8000, 64, 64, QStringLiteral("KVL")};
    SimDeviceServer server(hello, &model);
    server.setReplyDelay(delayMs);
    QString error;
    QVERIFY2(server.plugIn(bus.path(), &error), qPrintable(error));

    BusClient socket(server.socketPath());
    QVERIFY(socket.isConnected());
    QTRY_COMPARE(socket.received().size(),
                 SimBus::encodeHello(hello).size()); // the hello comes at once
    // Drops the hello, so that the decoder below starts at the first reply's frame.
    socket.take();

    QElapsedTimer clock;
    // Started before the requests go out, so the measured time can't come out shorter than the
    // real wait.
    clock.start();
    // Both frames go in one write, so the second request is there while the first still waits for
    // its reply.
    QVERIFY(socket.write(SimBus::encodeFrame(requestReport(model, 7, 0)) +
                         SimBus::encodeFrame(requestReport(model, 21, 0))));
    SimBus::FrameDecoder decoder;
    QList<QByteArray> replies;
    qint64 firstAfter = -1;
    while (replies.size() < 2 && clock.elapsed() < 5000) {
        // Server and client share this thread: the server can answer only while the wait runs the
        // event loop.
        QTest::qWait(5);
        decoder.append(socket.take());
        // What was taken may hold part of a frame or several, so frames are drawn until the
        // decoder has no whole one left.
        while (const std::optional<QByteArray> frame = decoder.takeFrame()) {
            if (firstAfter < 0)
                firstAfter = clock.elapsed();
            replies << *frame;
        }
    }
    QCOMPARE(replies.size(), 2);
    QVERIFY2(firstAfter >= delayMs, qPrintable(QString::number(firstAfter)));
    QCOMPARE(replies.at(0), ask(model, 7, 0));  // the key file first
    QCOMPARE(replies.at(1), ask(model, 21, 0)); // then the slot count
}
