// kvl-tester-sim: plugs one simulated KVL tester (or another HID device) into a simulator bus
// directory, or into the running kernel through /dev/uhid, so the utility can be run and tested
// without hardware.

#include "files/ProgramStart.h"
#include "files/StopSignal.h"
#include "sim/SimDeviceServer.h"
#include "sim/TesterDescriptor.h"
#include "sim/TesterModel.h"
#include "sim/UhidDevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

// When the option is absent, `*value` stays as the caller set it, so the caller's initial value is
// the default. A false return comes after the message has been printed, and the caller only has to
// exit. Both bounds are inclusive.
bool parseNumber(const QCommandLineParser &parser, const QString &option, uint minimum,
                 uint maximum, uint *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    // Base 0 follows C's prefixes, so a leading zero means octal: "010" gives 8, "0x10" gives 16
    // and "10" gives 10.
    const uint parsed = parser.value(option).toUInt(&ok, 0); // accepts 0x-prefixed IDs
    // `ok` has to be tested as well as the range, because text that is no number parses to 0,
    // which lies inside a range that starts at 0.
    if (!ok || parsed < minimum || parsed > maximum) {
        std::fprintf(stderr, "--%s must be a number from %u to %u\n", qPrintable(option), minimum,
                     maximum);
        return false;
    }
    *value = parsed;
    return true;
}

// The reply to the first request with `requestCode` goes out `delayMs` late, or never when
// `delayMs` is negative: a tester that misses one answer and then carries on.
struct HoldBack
{
    quint8 requestCode = 0;
    // Zero is a real delay and still sends the reply through a timer; only a negative value drops
    // it.
    int delayMs = -1;
};

// CODE or CODE:MS.
std::optional<HoldBack> parseHoldBack(const QString &text)
{
    // "0x10:250" splits in two and gives code 16 with 250 ms, while "0x10" stays one part. "16:"
    // also has two parts, but the empty second one fails to parse and is refused.
    const QStringList parts = text.split(QLatin1Char(':'));
    bool codeOk = false;
    // With one part no delay is parsed, so nothing would set this flag later; it has to start out
    // true in that case.
    bool delayOk = parts.size() == 1;
    const uint code = parts.constFirst().toUInt(&codeOk, 0);
    const uint delayMs = parts.size() == 2 ? parts.constLast().toUInt(&delayOk) : 0;
    if (parts.size() > 2 || !codeOk || code > 0xFF || !delayOk || delayMs > 600000) {
        std::fprintf(stderr, "--hold-back-reply takes a request code from 0 to 255, optionally "
                             "followed by a colon and up to 600000 milliseconds\n");
        return std::nullopt;
    }
    // The number of parts decides here, not the value of `delayMs`, which is 0 both for "16" and
    // for "16:0". The first becomes -1, never sent, and the second stays 0.
    return HoldBack{quint8(code), parts.size() == 2 ? int(delayMs) : -1};
}

// One line of hex per received output report, written at once so a test can read it while the
// simulator runs.
bool openReportLog(const QString &path, QFile &log, TesterModel &model)
{
    // The observer set below keeps a reference to `log`, so the caller's QFile must outlive the
    // handling of reports.
    log.setFileName(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(log.errorString()));
        return false;
    }
    // A report of the bytes 01 and FF becomes the line "01ff".
    model.reportObserver = [&log](const QByteArray &report) { log.write(report.toHex() + '\n'); };
    return true;
}

// The serial number is line 1 of the key file; every other line stays.
bool setSerialNumber(TesterModel &model, const QString &serial)
{
    // Works on the key file text already in the model, so the model must be built first. On
    // failure the text is left as it was.
    const QByteArray bytes = serial.toUtf8();
    // Splitting at '\n' leaves the '\r' of each CRLF ending on its line, which is why the new line
    // brings its own. With the serial X, "a\r\nb\r\nc" becomes "a\r\nX\r\nc".
    QList<QByteArray> lines = model.keyFile.split('\n');
    // A line break inside the serial number would push every later line of the key file down by
    // one.
    if (bytes.isEmpty() || bytes.contains('\r') || bytes.contains('\n')) {
        std::fprintf(stderr, "--serial must be one line of text\n");
        return false;
    }
    if (lines.size() < 3) {
        std::fprintf(stderr, "--serial: the key file does not fit these input reports\n");
        return false;
    }
    lines[1] = bytes + '\r';
    model.keyFile = lines.join('\n');
    return true;
}

// Plugs the device into the kernel until SIGINT or SIGTERM; the report lengths of `hello` become
// those of its report descriptor.
int runOnUhid(QCoreApplication &app, const SimBus::Hello &hello, bool numbered, TesterModel *model,
              std::optional<HoldBack> holdBack, int replyDelayMs)
{
    // A null `model` means the mouse. It is unnumbered whatever `numbered` says, and its
    // descriptor takes no lengths from `hello`.
    UhidDevice::Identity identity;
    identity.vendorId = hello.vendorId;
    identity.productId = hello.productId;
    identity.productName = hello.productName;
    identity.numbered = model ? numbered : false;
    identity.reportDescriptor =
        model ? TesterDescriptor::tester(hello.inputLength, hello.outputLength, numbered)
              : TesterDescriptor::mouse();

    UhidDevice device;
    UhidDevice::Responder responder;
    if (model) {
        // The lambda is mutable because it uses up its own copy of `holdBack`. It refers to
        // `device` and `model`, so both must live as long as the responder can be called.
        responder = [model, &device, holdBack, replyDelayMs](const QByteArray &report) mutable {
            // The model handles the report before anything is withheld, so its state moves on even
            // when the utility never sees the reply.
            QList<QByteArray> replies = model->handleOutputReport(report);
            // The length is checked before bytes 0 and 1 are read. Only a request report whose
            // byte 1 is the chosen code goes on to the hold-back below; the rest are answered in
            // the ordinary way.
            if (!holdBack || report.size() < 2 ||
                quint8(report.at(0)) != TesterWire::RequestReport ||
                quint8(report.at(1)) != holdBack->requestCode) {
                // Without a delay the replies are handed back directly to the caller. Otherwise
                // the caller gets an empty list and the timer sends them.
                if (replyDelayMs <= 0 || replies.isEmpty())
                    return replies;
                // `device` is the timer's context object, so a reply still waiting when the device
                // is destroyed is dropped instead of reaching a dead object.
                QTimer::singleShot(replyDelayMs, Qt::PreciseTimer, &device,
                                   [&device, replies] { device.sendReplies(replies); });
                return QList<QByteArray>();
            }
            // The exchange empties `holdBack` as it reads it, so the next request with the same
            // code is answered normally.
            const int delayMs = std::exchange(holdBack, std::nullopt)->delayMs;
            std::fprintf(stderr, "reply to request %d held back %s\n", int(quint8(report.at(1))),
                         delayMs < 0 ? "for good"
                                     : qPrintable(QStringLiteral("%1 ms").arg(delayMs)));
            // The hold-back time replaces the general reply delay and is not added to it. Replies
            // to later requests may overtake this one.
            if (delayMs >= 0)
                QTimer::singleShot(delayMs, Qt::PreciseTimer, &device,
                                   [&device, replies] { device.sendReplies(replies); });
            return QList<QByteArray>();
        };
    }
    QString error;
    if (!device.plugIn(identity, responder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "%s %04x:%04x \"%s\" plugged into the kernel (%s reports)\n",
                 model ? "tester" : "device", hello.vendorId, hello.productId,
                 qPrintable(hello.productName), identity.numbered ? "numbered" : "unnumbered");
    // Runs until something calls quit(), which main() has connected to the stop signal.
    const int result = app.exec();
    device.unplug();
    std::fprintf(stderr, "unplugged\n");
    return result;
}

} // namespace

// Options are checked before a device is plugged in, so a bad one leaves nothing behind on the bus
// or in the kernel. Bad values found here return 2; a log, signal handler or plug-in that fails
// returns 1; otherwise the event loop's result is returned.
int main(int argc, char *argv[])
{
    ProgramStart::prepare();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvl-tester-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plugs a simulated KVL tester into a simulator bus directory, or with --uhid "
        "into the running kernel as a USB HID device."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("input-length"), QStringLiteral("Input report length (default 4097)."),
         QStringLiteral("N")},
        {QStringLiteral("output-length"), QStringLiteral("Output report length (default 4097)."),
         QStringLiteral("N")},
        {QStringLiteral("slots"), QStringLiteral("Number of product slots (default 10)."),
         QStringLiteral("N")},
        {QStringLiteral("name"), QStringLiteral("USB product name."), QStringLiteral("TEXT")},
        {QStringLiteral("other-device"),
         QStringLiteral("Plug in a USB mouse instead of a tester: it ignores every report.")},
        {QStringLiteral("vendor"), QStringLiteral("USB vendor ID."), QStringLiteral("ID")},
        {QStringLiteral("product"), QStringLiteral("USB product ID."), QStringLiteral("ID")},
        {QStringLiteral("uhid"),
         QStringLiteral("Plug into the running kernel through /dev/uhid instead of a bus directory "
                        "(needs root and the uhid module). Reports are then at most 4096 bytes, "
                        "the default length.")},
        {QStringLiteral("unnumbered"),
         QStringLiteral("With --uhid: a device without report IDs, whose input reports reach the "
                        "utility without byte 0.")},
        {QStringLiteral("hold-back-reply"),
         QStringLiteral("Hold back the reply to the first request with this request code, MS "
                        "milliseconds or, without them, for good."),
         QStringLiteral("CODE[:MS]")},
        {QStringLiteral("serial"),
         QStringLiteral("Serial number, line 1 of the key file (default KV-204871)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("unplug-after"),
         QStringLiteral("Leave the bus and exit after handling N reports, as a tester pulled out "
                        "part-way; not with --uhid."),
         QStringLiteral("N")},
        {QStringLiteral("stall-after"),
         QStringLiteral("Answer nothing after handling N reports, yet stay plugged in, as a tester "
                        "that hangs; not with --uhid."),
         QStringLiteral("N")},
        {QStringLiteral("socket-name"),
         QStringLiteral("Plug in under this name in the bus directory, as a tester plugged in "
                        "again onto the node it had; not with --uhid."),
         QStringLiteral("NAME")},
        {QStringLiteral("not-a-product"),
         QStringLiteral("Slot N (from 1) holds a file that lists a name but does not read as a "
                        "product file, as a tester with a damaged slot."),
         QStringLiteral("N")},
        {QStringLiteral("reply-delay"),
         QStringLiteral("Answer each report MS milliseconds after it came in, as a tester on USB "
                        "answers at the bus's next polling frame (default 0)."),
         QStringLiteral("MS")},
        {QStringLiteral("log-reports"),
         QStringLiteral("Write every received output report to FILE, one line of hex each."),
         QStringLiteral("FILE")},
    });
    parser.addPositionalArgument(
        QStringLiteral("BUS_DIR"),
        QStringLiteral("Simulator bus directory (created if missing); not with --uhid."));
    // process() answers --help and unknown options by itself and ends the program, so the code
    // below sees only options declared above.
    parser.process(app);
    const bool uhid = parser.isSet(QStringLiteral("uhid"));
    const bool numbered = !parser.isSet(QStringLiteral("unnumbered"));
    // Exactly one folder is needed for a bus and none with --uhid. showHelp() does not return, so
    // the folder name can be read further down without another check.
    if (parser.positionalArguments().size() != (uhid ? 0 : 1))
        parser.showHelp(2);
    // Only runOnUhid() is given `numbered`; on a bus directory the option would have no effect, so
    // it is refused.
    if (!uhid && !numbered) {
        std::fprintf(stderr, "--unnumbered needs --uhid\n");
        return 2;
    }
    // Stays empty when the option is absent. A parse failure is therefore told apart inside the
    // block, where an empty result can only mean bad text.
    std::optional<HoldBack> holdBack;
    if (parser.isSet(QStringLiteral("hold-back-reply"))) {
        holdBack = parseHoldBack(parser.value(QStringLiteral("hold-back-reply")));
        if (!holdBack)
            return 2;
    }

    // Chooses the defaults below and, further down, whether a null model is passed on, which is
    // what makes the device a mouse.
    const bool otherDevice = parser.isSet(QStringLiteral("other-device"));
    // Through /dev/uhid the kernel takes reports of at most 4096 bytes, byte 0 included, and
    // refuses a descriptor that declares longer ones, numbered or not.
    const uint maxLength = uhid ? UhidDevice::MaxTransferBytes : 0xFFFF;
    // The usual 4097 would exceed the kernel's limit, so the default shrinks with --uhid, as the
    // upper bound does.
    const uint testerLength = uhid ? UhidDevice::MaxTransferBytes : 4097;
    // These are starting values: parseNumber() overwrites those whose option was given, so
    // --vendor can be combined with --other-device and the rest keep the mouse's defaults.
    uint vendorId = otherDevice ? 0x046d : 0x0894;
    uint productId = otherDevice ? 0xc077 : 0x8000;
    uint inputLength = otherDevice ? 5 : testerLength;
    uint outputLength = otherDevice ? 1 : testerLength;
    uint slotCount = 10;
    // The chain stops at the first bad option, so one message is printed. No upper bound is above
    // 0xFFFF, which lets the values fit the 16-bit fields of `hello`.
    if (!parseNumber(parser, QStringLiteral("vendor"), 0, 0xFFFF, &vendorId) ||
        !parseNumber(parser, QStringLiteral("product"), 0, 0xFFFF, &productId) ||
        !parseNumber(parser, QStringLiteral("input-length"), 1, maxLength, &inputLength) ||
        !parseNumber(parser, QStringLiteral("output-length"), 1, maxLength, &outputLength) ||
        !parseNumber(parser, QStringLiteral("slots"), 0, 255, &slotCount))
        return 2;

    SimBus::Hello hello;
    hello.vendorId = quint16(vendorId);
    hello.productId = quint16(productId);
    hello.inputLength = quint16(inputLength);
    hello.outputLength = quint16(outputLength);
    // isSet() decides, not the text, so a name given as empty stays empty instead of turning into
    // the default.
    hello.productName = parser.isSet(QStringLiteral("name"))
                            ? parser.value(QStringLiteral("name"))
                            : (otherDevice ? QStringLiteral("USB Optical Mouse")
                                           : QStringLiteral("KVL Moisture Tester"));

    // Built for a mouse too, since the option checks below work on it; the device itself then gets
    // a null pointer.
    TesterModel model({quint16(inputLength), quint16(outputLength), int(slotCount)});
    model.logger = [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };

    if (parser.isSet(QStringLiteral("serial")) &&
        !setSerialNumber(model, parser.value(QStringLiteral("serial"))))
        return 2;
    // Zero stands for no damaged slot, and the lower bound of 1 keeps a user from giving it.
    uint damagedSlot = 0;
    // The bound follows --slots: with 10 slots, 1 to 10 pass and slot 3 becomes index 2. With no
    // slots the range is 1 to 0 and every number is refused.
    if (!parseNumber(parser, QStringLiteral("not-a-product"), 1, uint(slotCount), &damagedSlot))
        return 2;
    // Its name line reads, its first line names no kind.
    if (damagedSlot)
        model.productSlots[int(damagedSlot) - 1] = "?\r\n0\r\nDamaged Slot\r\n";
    // Zero in either counter means its option was not given, as both must be at least 1 when they
    // are.
    uint unplugAfter = 0;
    uint stallAfter = 0;
    uint replyDelayMs = 0;
    if (!parseNumber(parser, QStringLiteral("unplug-after"), 1, 1000000, &unplugAfter) ||
        !parseNumber(parser, QStringLiteral("stall-after"), 1, 1000000, &stallAfter) ||
        !parseNumber(parser, QStringLiteral("reply-delay"), 0, 60000, &replyDelayMs))
        return 2;
    // Tests isSet() because the name has no value that could stand for absent; the two counters
    // below can be tested by value.
    if (uhid && parser.isSet(QStringLiteral("socket-name"))) {
        std::fprintf(stderr, "--socket-name is not for --uhid\n");
        return 2;
    }
    if (uhid && (unplugAfter || stallAfter)) {
        std::fprintf(stderr, "--unplug-after and --stall-after are not for --uhid\n");
        return 2;
    }

    // Declared in main() itself so that it stays open through the event loop; the model's observer
    // writes to it by reference.
    QFile reportLog;
    if (parser.isSet(QStringLiteral("log-reports")) &&
        !openReportLog(parser.value(QStringLiteral("log-reports")), reportLog, model))
        return 1;

    // A stop ends the event loop, so the socket file is removed on the way out.
    StopSignal stopSignal;
    // Set up before either kind of plug-in, so there is no time when a device is plugged in and a
    // stop is not yet handled.
    if (!stopSignal.isListening()) {
        std::fprintf(stderr, "cannot install signal handlers\n");
        return 1;
    }
    QObject::connect(&stopSignal, &StopSignal::stopRequested, &app, &QCoreApplication::quit);
    // The --uhid run ends here; everything below concerns a bus directory.
    if (uhid)
        return runOnUhid(app, hello, numbered, otherDevice ? nullptr : &model, holdBack,
                         int(replyDelayMs));

    SimDeviceServer server(hello, otherDevice ? nullptr : &model);
    // The server's settings are all made before plugIn(), so the first client already meets them.
    server.setUnplugAfter(int(unplugAfter));
    server.setStallAfter(int(stallAfter));
    // Checked by isSet() so that an empty name reaches the test below and is refused, not ignored.
    if (parser.isSet(QStringLiteral("socket-name"))) {
        const QString name = parser.value(QStringLiteral("socket-name"));
        // One name in the bus folder, visible: not a path, not a dot-file.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) ||
            name.startsWith(QLatin1Char('.'))) {
            std::fprintf(stderr,
                         "--socket-name must be a file name that does not start with a dot\n");
            return 2;
        }
        server.setSocketName(name);
    }
    server.setReplyDelay(int(replyDelayMs));
    // A delay of -1 is passed on unchanged and means that the reply is never sent.
    if (holdBack)
        server.setHoldBackReply(holdBack->requestCode, holdBack->delayMs);
    // A device that leaves by itself ends the event loop just as a stop does, and the program goes
    // out the same way.
    QObject::connect(&server, &SimDeviceServer::unpluggedItself, &app, &QCoreApplication::quit);
    QString error;
    if (!server.plugIn(parser.positionalArguments().constFirst(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "%s %04x:%04x \"%s\" plugged in at %s\n",
                 otherDevice ? "device" : "tester", vendorId, productId,
                 qPrintable(hello.productName), qPrintable(server.socketPath()));

    const int result = app.exec();
    // Reached after a stop and also after the device has left by itself, so unplug() may be called
    // on a server that is already off the bus.
    server.unplug();
    std::fprintf(stderr, "unplugged\n");
    return result;
}
