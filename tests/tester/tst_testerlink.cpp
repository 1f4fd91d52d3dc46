// The tester link on its own: no window is built. The fake bus records every
// report the link writes, and a TesterModel answers as a tester would.
#include "tests/support/HeldTester.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Requests = QList<QList<int>>;

using Held = HeldTester;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

Q_DECLARE_METATYPE(HoldResult)
Q_DECLARE_METATYPE(TesterLink::Error)

class TestTesterLink : public QObject
{
    Q_OBJECT
private slots:
    void listingReadSendAndDeleteOnTheWire();
    void errorsAreReturned();
    void unansweredDeleteIsReadBack_data();
    void unansweredDeleteIsReadBack();
    void secondHolderIsRefused();
    void lockThatCannotBeTakenIsAnError_data();
    void lockThatCannotBeTakenIsAnError();
    void exchangesAreLogged();
};

void TestTesterLink::listingReadSendAndDeleteOnTheWire()
{
    Held h({4097, 4097, 5});
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    QVERIFY(h.link.isConnected());

    h.tester->model->productSlots[1] = "P\r\n1\r\nRye $A 3\r\n";
    const TesterLink::Listing listing = h.link.listSlots();
    QCOMPARE(listing.error, TesterLink::Error::None);
    QCOMPARE(h.tester->requests(),
             (Requests{{1, 21, 0}, {1, 18, 0}, {1, 18, 1}, {1, 18, 2}, {1, 18, 3}, {1, 18, 4}}));
    QCOMPARE(listing.slotCount, 5);
    QCOMPARE(listing.entries.size(), 5);
    // Slots 0, 1, 2 and 4 hold the sample products plus the one put into slot 1.
    QCOMPARE(listing.freeSlots, 1);
    QVERIFY(listing.entries.at(3).isFree());
    QCOMPARE(listing.entries.at(1).nameLine, QByteArray("Rye $A 3"));
    QCOMPARE(listing.entries.at(1).name, QStringLiteral("Rye \u0394 3"));
    QVERIFY(listing.entries.at(1).hadEscape);
    QCOMPARE(h.link.freeSlots(), 1);

    h.tester->written.clear();
    const TesterLink::TextReply language = h.link.readText(5, 0);
    QCOMPARE(language.error, TesterLink::Error::None);
    QCOMPARE(h.tester->requests(), (Requests{{1, 5, 0}}));
    QCOMPARE(language.lines(), QString::fromLatin1(h.tester->model->languageFile.chopped(2))
                                   .split(QStringLiteral("\r\n")));

    const TesterLink::Identity identity = h.link.readIdentity();
    QCOMPARE(identity.serialNumber, QStringLiteral("KV-204871"));
    QCOMPARE(identity.model, QStringLiteral("KVL-3"));

    // A product file travels as 2, 0, the text; nothing is read back.
    h.tester->written.clear();
    const QByteArray product("P\r\n1\r\nOats 9\r\n");
    QCOMPARE(h.link.writeFile(FileKind::Product, product), TesterLink::Error::None);
    QCOMPARE(h.tester->written.size(), 1);
    QCOMPARE(h.tester->written.first().left(2 + product.size()),
             QByteArray("\x02\x00", 2) + product);
    QCOMPARE(h.tester->model->productSlots.at(3), product);

    h.tester->written.clear();
    // Slot 4 above the link is argument 3 on the wire.
    QCOMPARE(h.link.deleteSlot(SlotNumber{4}), TesterLink::Error::None);
    QCOMPARE(h.tester->requests(), (Requests{{1, 33, 3}}));
    QVERIFY(h.tester->model->productSlots.at(3).isEmpty());
}

void TestTesterLink::errorsAreReturned()
{
    TesterLink idle;
    QCOMPARE(idle.readText(3, 0).error, TesterLink::Error::NoTester);
    QCOMPARE(idle.writeCapacity(FileKind::Product), -1);

    Held h({4097, 16, 3});
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    // 16-byte output reports: a product file takes 14 bytes, any other kind 15.
    QCOMPARE(h.link.writeCapacity(FileKind::Product), 14);
    QCOMPARE(h.link.writeCapacity(FileKind::Language), 15);
    QCOMPARE(h.link.writeCapacity(FileKind::Diagnostic), 0);
    h.tester->written.clear();
    QCOMPARE(h.link.writeFile(FileKind::Product, QByteArray(15, 'x')), TesterLink::Error::TooLarge);
    QVERIFY(h.tester->written.isEmpty());

    // A tester that never answers: the write goes out, the wait is bounded.
    h.tester->responder = [](const QByteArray &) { return QList<QByteArray>(); };
    const TesterLink::TextReply silent = h.link.readText(3, 0);
    QCOMPARE(silent.error, TesterLink::Error::Timeout);
    QCOMPARE(h.tester->written.size(), 1);
    QVERIFY(!TesterLink::failedBeforeWrite(silent.error));

    // Gone mid-way: the read fails and every slot after it is still asked for.
    h.tester->responder = nullptr;
    h.tester->pluggedIn = false;
    const TesterLink::Listing listing = h.link.listSlots();
    QCOMPARE(listing.error, TesterLink::Error::ReadFailed);

    // After stop() nothing more is written.
    h.tester->pluggedIn = true;
    h.tester->written.clear();
    h.link.stop();
    QCOMPARE(h.link.readText(7, 0).error, TesterLink::Error::Stopped);
    QCOMPARE(h.link.deleteSlot(SlotNumber{1}), TesterLink::Error::Stopped);
    QVERIFY(h.tester->written.isEmpty());

    // Reports too short for a request: not held, nothing written.
    Held tiny({2, 2, 3}, QStringLiteral("tiny"));
    QCOMPARE(tiny.link.hold(tiny.device), HoldResult::ReportsTooShort);
    QVERIFY(!tiny.link.isConnected());
    QCOMPARE(tiny.link.readText(3, 0).error, TesterLink::Error::NoTester);
    QVERIFY(tiny.tester->written.isEmpty());
}

void TestTesterLink::unansweredDeleteIsReadBack_data()
{
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<bool>("answersWithTheNext"); // its answer comes after the next request
    QTest::addColumn<TesterLink::Error>("error");
    QTest::newRow("deleted, answer lost") << true << false << TesterLink::Error::None;
    QTest::newRow("not deleted, answer lost") << false << false << TesterLink::Error::Timeout;
    // That late answer reads as a free slot: the key file read after it shows
    // replies and requests out of step, so the read-back is not trusted.
    QTest::newRow("not deleted, answer after the read-back's request")
        << false << true << TesterLink::Error::Timeout;
}

void TestTesterLink::unansweredDeleteIsReadBack()
{
    QFETCH(bool, deletes);
    QFETCH(bool, answersWithTheNext);
    QFETCH(TesterLink::Error, error);
    Held h;
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    QList<QByteArray> heldBack;
    h.tester->responder = [&](const QByteArray &report) {
        TesterModel &model = *h.tester->model;
        if (report.at(1) == 33) {
            const QByteArray kept = model.productSlots.at(report.at(2));
            heldBack = model.handleOutputReport(report);
            if (!deletes)
                model.productSlots[report.at(2)] = kept;
            return QList<QByteArray>();
        }
        QList<QByteArray> replies = model.handleOutputReport(report);
        if (answersWithTheNext)
            replies = std::exchange(heldBack, {}) + replies;
        return replies;
    };
    QCOMPARE(h.link.deleteSlotReadBack(SlotNumber{1}), error);
    QCOMPARE(h.tester->model->productSlots.at(0).isEmpty(), deletes);
}

void TestTesterLink::secondHolderIsRefused()
{
    Held first;
    QCOMPARE(first.link.hold(first.device), HoldResult::Held);
    const QDir locks(first.backend.lockDirectory());
    QCOMPARE(locks.entryList(QDir::Files | QDir::Hidden), QStringList{"tester.lock"});

    // Another program (here another link on its own view of the same bus) must wait.
    Held second;
    second.backend.setLockDirectory(locks.path());
    QCOMPARE(second.link.hold(second.device), HoldResult::InUse);
    QVERIFY(!second.link.isConnected());
    QVERIFY(second.tester->written.isEmpty());
    QCOMPARE(second.tester->opens, 0);

    // Letting go removes the lock file: plug cycles leave nothing behind.
    HidDevice *released = first.link.release();
    first.controller->checkIn(released);
    QVERIFY(locks.isEmpty(QDir::Files | QDir::Hidden));
    QCOMPARE(second.link.hold(second.device), HoldResult::Held);
    HidDevice *again = second.link.release();
    second.controller->checkIn(again);
    QVERIFY(locks.isEmpty(QDir::Files | QDir::Hidden));

    // A device that cannot be opened is not held, and its lock is let go.
    Held denied({}, QStringLiteral("denied"));
    denied.tester->openError = HidOpenError::PermissionDenied;
    QCOMPARE(denied.link.hold(denied.device), HoldResult::NoPermission);
    QVERIFY(!denied.link.isConnected());
    QVERIFY(QDir(denied.backend.lockDirectory()).isEmpty(QDir::Files | QDir::Hidden));
    denied.tester->openError = HidOpenError::None;
    denied.device->close();
    QCOMPARE(denied.link.hold(denied.device), HoldResult::Held);
}

void TestTesterLink::lockThatCannotBeTakenIsAnError_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("kind");
    QTest::addColumn<HoldResult>("error");
    QTest::addColumn<QString>("reason");
    const int lockFile = int(HidLockName::Kind::LockFile);
    const int node = int(HidLockName::Kind::DeviceNode);
    // `place` is where the lock file is said to be, in a scratch folder DIR that holds a
    // file, a folder, a symbolic link to nothing and a named pipe.
    QTest::newRow("folder missing") << "missing/tester.lock" << lockFile << HoldResult::LockFailed
                                    << "DIR/missing/tester.lock: No such file or directory";
    QTest::newRow("folder is a file") << "file/tester.lock" << lockFile << HoldResult::LockFailed
                                      << "DIR/file/tester.lock: Not a directory";
    QTest::newRow("a folder in its place")
        << "folder" << lockFile << HoldResult::LockFailed << "DIR/folder: Is a directory";
    // Someone else's link is not followed, so nothing is made or locked where it points.
    QTest::newRow("a symbolic link in its place") << "link" << lockFile << HoldResult::LockFailed
                                                  << "DIR/link: Too many levels of symbolic links";
    QTest::newRow("a named pipe in its place")
        << "pipe" << lockFile << HoldResult::LockFailed << "DIR/pipe: not a regular file";
    QTest::newRow("no lock file named")
        << "" << lockFile << HoldResult::LockFailed << "the device names no lock file";
    // A device node that has gone is the device gone, as the open would say.
    QTest::newRow("device node gone") << "hidraw9" << node << HoldResult::Gone << "";
}

void TestTesterLink::lockThatCannotBeTakenIsAnError()
{
    QFETCH(QString, place);
    QFETCH(int, kind);
    QFETCH(HoldResult, error);
    QFETCH(QString, reason);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir dir(scratch.path());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "x"));
    QVERIFY(dir.mkdir(QStringLiteral("folder")));
    // Made for its own row only: Wine makes no symbolic links.
    if (place == QLatin1String("link"))
        QVERIFY(TestAccess::makeSymlink(dir.filePath(QStringLiteral("target")),
                                        dir.filePath(QStringLiteral("link"))));
    // On Windows the system's special file has a name of its own (NUL).
    const QString pipe = TestAccess::makeSpecialFile(dir.path(), QStringLiteral("pipe"));
    QVERIFY(!pipe.isEmpty());
    if (place == QLatin1String("pipe"))
        place = QFileInfo(pipe).fileName();

    Held h;
    h.tester->lockFile =
        HidLockName{place.isEmpty() ? QString() : dir.filePath(place), HidLockName::Kind(kind)};
    QCOMPARE(h.link.hold(h.device), error);
    // Not a go-ahead: nothing held, opened or written.
    QVERIFY(!h.link.isConnected());
    QCOMPARE(h.tester->opens, 0);
    QCOMPARE(h.link.readText(3, 0).error, TesterLink::Error::NoTester);
    QVERIFY(h.tester->written.isEmpty());
    QCOMPARE(h.link.lockFailure(), QString(reason)
                                       .replace(QLatin1String("DIR/pipe"), pipe)
                                       .replace(QLatin1String("DIR"), dir.path()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("target"))));

    // The same device whose lock can be taken again is held.
    h.tester->lockFile.reset();
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    QVERIFY(h.link.lockFailure().isEmpty());
}

namespace {
QStringList g_logged;
void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (QLatin1String(context.category) == QLatin1String("kvl.hid"))
        g_logged << message;
}
} // namespace

void TestTesterLink::exchangesAreLogged()
{
    Held h;
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    // Off by default: nothing is said until the category is switched on.
    h.link.readText(3, 0);
    QVERIFY(g_logged.isEmpty());
    QLoggingCategory::setFilterRules(QStringLiteral("kvl.hid.debug=true"));
    h.link.readText(3, 0);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    QCOMPARE(g_logged.size(), 1);
    QVERIFY2(g_logged.first().contains(QStringLiteral("code 3")), qPrintable(g_logged.first()));
    QVERIFY(g_logged.first().contains(QStringLiteral("wrote 4097 bytes, read 4097 bytes")));
}

QTEST_GUILESS_MAIN(TestTesterLink)
#include "tst_testerlink.moc"
