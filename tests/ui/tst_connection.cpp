// Finding, holding and releasing the tester; start-up; Engineering Mode; the
// failure path of an exchange.
#include "tests/ui/tst_connection.h"
#include "tests/support/FormHarness.h"
#include "ui/WindowSession.h"

#include <QAccessible>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Starts the main window on a fake device bus and checks how it finds, takes, loses and lets go of
// the tester. A test plugs fake devices in before or after start(), then compares what the window
// shows, whether the session holds a device, and which requests the fake tester has recorded. The
// recorded requests are the strictest evidence: a full connection has one exact sequence, and an
// unchanged count proves that nothing was sent again. Message boxes go to a recorder that keeps
// their text and can run code while a box counts as open. Where another program has to hold the
// tester, the test builds a second link and controller on the same bus.
QList<QWidget *> deviceControls(TMainForm *f)
{
    return {view(f).ProductRadioButton,
            view(f).CalibrationRadioButton,
            view(f).DiagnosticRadioButton,
            view(f).LanguageRadioButton,
            view(f).NormalizationRadioButton,
            view(f).DeleteProductFileButton,
            view(f).SendFileButton,
            view(f).TntProductComboBox,
            view(f).FileOpenButton};
}

// True only when each listed control is in the asked state, so allEnabled(f, false) is stricter
// than !allEnabled(f, true). The Send button is in the list and is still disabled right after
// connecting, so a check with true would fail there; startWithTester looks at single controls
// instead.
bool allEnabled(TMainForm *f, bool enabled)
{
    for (QWidget *w : deviceControls(f)) {
        if (w->isEnabled() != enabled)
            return false;
    }
    return true;
}

// The reports a connection makes: the slot count, one name per slot, the key file.
QList<QList<int>> connectionRequests(int slotCount)
{
    // For 10 slots this gives 12 requests: 1, 21, 0, then 1, 18, 0 up to 1, 18, 9, then 1, 7, 0.
    // The tests compare whole lists, so the order counts as well as the content.
    QList<QList<int>> expected{{1, 21, 0}};
    for (int i = 0; i < slotCount; ++i)
        expected << QList<int>{1, 18, i};
    expected << QList<int>{1, 7, 0};
    return expected;
}

// A tick, through the timer's own signal and the window's wiring.
void fire(QTimer *timer)
{
    // QTimer::timeout is a private signal that other code cannot emit, so it is invoked by name. A
    // failed check here returns from this helper only; the calling test is marked failed but goes
    // on.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

// Compared as a whole, so the double blanks and the single line break after "currently" are part
// of what is checked.
const QString kFailure = QStringLiteral(
    "Could not allocate enough memory.  Close all other programs currently\nrunning on your PC "
    "and restart this application.\nThis application will close when the Ok button is pressed");

} // namespace

// Each test builds its own FormHarness, with its own bus, window and box recorder, so no tester or
// box carries over from one test to the next.
class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void startWithoutTester();
    void startWithTester();
    void deviceOrderAtStart_data();
    void deviceOrderAtStart();
    void testerArrivesWhileRunning();
    void otherDeviceComingAndGoingLeavesTheTesterAlone();
    void testerUnpluggedResetsAndReconnects();
    void exitReleasesTheTester();
    void pingOnlyWhileConnected();
    void heldAndBusyAreSaid();
    void engineeringMode_data();
    void engineeringMode();
    void engineeringModeKeyButtonFollowsLaterConnection();
    void shortKeyFileLeavesLabelsEmpty();
    void silentTesterTakesTheFailurePathOnce();
    void reportsTooShortAreIgnored_data();
    void reportsTooShortAreIgnored();
    void testerThatCannotBeOpened();
    void lockThatCannotBeHadIsSaidAndTriedAgain_data();
    void lockThatCannotBeHadIsSaidAndTriedAgain();
    void testerInUseAtStartIsTakenWhileTheBoxIsOpen();
    void labelsShowTextAsItIsAndReadAloud();
    void permissionDeniedIsExplainedOnce();
};

void TestConnection::startWithoutTester()
{
    FormHarness h;
    h.plugOther();
    TMainForm *f = h.start();
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(allEnabled(f, false));
    QVERIFY(view(f).SerialNumberLabel->text().isEmpty());
    QVERIFY(!f->session().isHeld());
    QVERIFY(h.prompts.boxes.isEmpty());

    // The same again with nothing at all on the bus: an empty scan has to end in the same state as
    // a scan that found only some other device.
    FormHarness empty;
    TMainForm *g = empty.start();
    QCOMPARE(panelText(g, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(allEnabled(g, false));
}

void TestConnection::startWithTester()
{
    FormHarness h;
    auto tester = h.plugTester();
    TMainForm *f = h.start();
    QVERIFY(f->session().isHeld());
    // Holding goes together with a check-out: the device the session names must also be marked as
    // taken in its controller.
    QVERIFY(f->session().device() && f->session().device()->isCheckedOut());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Connected"));
    QCOMPARE(view(f).SerialNumberLabel->text(), QStringLiteral("KV-204871"));
    QCOMPARE(view(f).ModelNumberLabel->text(), QStringLiteral("KVL-3"));
    QCOMPARE(panelText(f, 2), QStringLiteral(" 4 of 10 Product files stored."));
    QCOMPARE(tester->requests(), connectionRequests(10));
    // The listing right after connecting reads no product file.
    QCOMPARE(view(f).DataViewer->LineCount(), 0);
    // Enabled with the others, except Send, which the timer decides.
    QVERIFY(view(f).ProductRadioButton->isEnabled() && view(f).FileOpenButton->isEnabled());
    QVERIFY(!view(f).SendFileButton->isEnabled());
    QCOMPARE(view(f).Timer1->interval(), 250);
    QCOMPARE(view(f).PingTimer->interval(), 50000);
    QVERIFY(view(f).Timer1->isActive() && view(f).PingTimer->isActive());
}

void TestConnection::deviceOrderAtStart_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::newRow("tester alone") << QStringList{"tester"};
    QTest::newRow("tester last") << QStringList{"keyboard", "mouse", "tester"};
    QTest::newRow("tester first") << QStringList{"tester", "keyboard", "mouse"};
    QTest::newRow("tester between") << QStringList{"keyboard", "tester", "mouse"};
}

void TestConnection::deviceOrderAtStart()
{
    QFETCH(QStringList, order);
    FormHarness h;
    // Each row must name "tester" exactly once. The pointer is set only by that step and is used
    // without a null check at the end of the test.
    std::shared_ptr<FakeHidDevice> tester;
    for (const QString &name : order) {
        if (name == QLatin1String("tester"))
            tester = h.plugTester(name);
        else
            h.plugOther(name);
    }
    // All devices are on the bus before the window starts, so the window meets them in one scan,
    // in the order of the row.
    TMainForm *f = h.start();
    // Devices reported after the tester do not take the window from it.
    QVERIFY(f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Connected"));
    QVERIFY(view(f).ProductRadioButton->isEnabled());
    QCOMPARE(tester->requests(), connectionRequests(10));
}

void TestConnection::testerArrivesWhileRunning()
{
    FormHarness h;
    h.plugOther(QStringLiteral("keyboard"));
    h.plugOther(QStringLiteral("mouse"));
    TMainForm *f = h.start();
    QVERIFY(!f->session().isHeld());
    // The checks follow without a wait, so they rely on plugTester() returning only after the
    // window has dealt with the arrival.
    auto tester = h.plugTester();
    QVERIFY(f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Connected"));
    QCOMPARE(view(f).ModelNumberLabel->text(), QStringLiteral("KVL-3"));
    QCOMPARE(panelText(f, 2), QStringLiteral(" 4 of 10 Product files stored."));
    QVERIFY(view(f).ProductRadioButton->isEnabled());
    QCOMPARE(tester->requests(), connectionRequests(10));
}

void TestConnection::otherDeviceComingAndGoingLeavesTheTesterAlone()
{
    FormHarness h;
    auto tester = h.plugTester();
    h.plugOther(QStringLiteral("mouse"));
    TMainForm *f = h.start();
    // Fills the viewer first. A reset or a new listing caused by the other devices would then show
    // as lost text.
    view(f).LanguageRadioButton->setChecked(true);
    const QStringList viewer = view(f).DataViewer->Lines();
    QVERIFY(viewer.size() > 2);
    // Taken after the language file was read, so this count covers the connection and that read.
    // Any further request would raise it.
    const qsizetype written = tester->written.size();

    h.plugOther(QStringLiteral("keyboard"));
    h.unplug(QStringLiteral("mouse"));

    QVERIFY(f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Connected"));
    QVERIFY(view(f).ProductRadioButton->isEnabled());
    QCOMPARE(view(f).DataViewer->Lines(), viewer);
    QCOMPARE(view(f).SerialNumberLabel->text(), QStringLiteral("KV-204871"));
    // Ten entries although only 4 products are stored: the count follows the slots, not the
    // products.
    QCOMPARE(view(f).TntProductComboBox->count(), 10);
    // No second hold, no new listing.
    QCOMPARE(tester->written.size(), written);
}

void TestConnection::testerUnpluggedResetsAndReconnects()
{
    FormHarness h;
    h.plugOther(QStringLiteral("mouse"));
    h.plugTester();
    TMainForm *f = h.start();
    view(f).LanguageRadioButton->setChecked(true);
    // Makes sure the panel has text before the tester goes; otherwise finding it empty afterwards
    // would prove nothing.
    QVERIFY(!panelText(f, 1).isEmpty());

    h.unplug(QStringLiteral("tester"));
    QVERIFY(!f->session().isHeld());
    QVERIFY(!f->session().device());
    // The mouse is still there: only the tester's own device has left the controller.
    QCOMPARE(f->session().controller().count(), 1);
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(panelText(f, 1).isEmpty() && panelText(f, 2).isEmpty());
    QVERIFY(view(f).SerialNumberLabel->text().isEmpty() &&
            view(f).ModelNumberLabel->text().isEmpty());
    QCOMPARE(view(f).TntProductComboBox->count(), 0);
    QVERIFY(view(f).TntProductComboBox->currentText().isEmpty());
    QCOMPARE(view(f).DataViewer->LineCount(), 0);
    QVERIFY(allEnabled(f, false));

    // The new tester comes under another name, so the window cannot depend on seeing the old path
    // again. This fake starts with an empty record, and the full sequence below shows that the
    // slots and the key file were read afresh.
    auto again = h.plugTester(QStringLiteral("tester-2"));
    QVERIFY(f->session().isHeld());
    QCOMPARE(view(f).SerialNumberLabel->text(), QStringLiteral("KV-204871"));
    QCOMPARE(again->requests(), connectionRequests(10));
}

void TestConnection::exitReleasesTheTester()
{
    FormHarness h;
    auto tester = h.plugTester();
    TMainForm *f = h.start();
    f->show();
    // Kept because the session no longer holds the device after the exit. The tester stays plugged
    // in, so the object can still be asked whether it was checked in again.
    HidDevice *held = f->session().device();
    QVERIFY(held->isCheckedOut());
    view(f).Exit1->trigger();
    QVERIFY(!f->isVisible());
    QVERIFY(!f->session().isHeld());
    QVERIFY(!held->isCheckedOut());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(view(f).SerialNumberLabel->text().isEmpty());
    // The destroy step finds nothing to release and writes nothing.
    const qsizetype written = tester->written.size();
    // Destroys the window, so f must not be used from here on. The tester is held by a shared
    // pointer, and its record can still be read.
    h.form.reset();
    QCOMPARE(tester->written.size(), written);
    QVERIFY(h.prompts.boxes.isEmpty());
}

void TestConnection::pingOnlyWhileConnected()
{
    FormHarness h;
    auto tester = h.plugTester();
    TMainForm *f = h.start();
    tester->written.clear();
    // Differs from what the labels show. A ping that passed its reply on to them would put OTHER-1
    // in place of KV-204871.
    tester->model->keyFile = "K\r\nOTHER-1\r\nOTHER-2\r\n";
    fire(view(f).PingTimer);
    QCOMPARE(tester->requests(), (QList<QList<int>>{{1, 7, 0}}));
    // The ping reads the key file but does not touch the labels.
    QCOMPARE(view(f).SerialNumberLabel->text(), QStringLiteral("KV-204871"));

    h.unplug(QStringLiteral("tester"));
    tester->written.clear();
    // fire() sends the tick whether or not the timer is running, so the handler itself has to
    // notice that there is no tester.
    fire(view(f).PingTimer);
    QVERIFY(tester->written.isEmpty());
    QVERIFY(h.prompts.boxes.isEmpty());
}

void TestConnection::heldAndBusyAreSaid()
{
    FormHarness h;
    TMainForm *f = h.start();
    // Both spies are set before the tester arrives, so they count the signals of this one
    // connection from zero.
    QSignalSpy held(f, &TMainForm::testerHeldChanged);
    QSignalSpy busy(f, &TMainForm::busyChanged);
    auto tester = h.plugTester();
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.at(0).at(0).toBool(), true);
    // Busy for the listing and the key read, and no longer once they are done.
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QVERIFY(!f->isBusy());

    // A ping never comes between the exchanges of an operation that waits in a dialog.
    tester->written.clear();
    {
        // The window is busy for as long as this object lives; the closing brace ends the
        // operation.
        const WindowSession::Exchange operation(f->windowSession());
        QVERIFY(f->isBusy());
        fire(view(f).PingTimer);
        QVERIFY(tester->written.isEmpty());
    }
    QVERIFY(!f->isBusy());
    // Exactly one request is expected although the timer has ticked twice since the record was
    // cleared. The tick that came during the operation is dropped, not made up for later.
    fire(view(f).PingTimer);
    QCOMPARE(tester->requests(), (QList<QList<int>>{{1, 7, 0}}));

    h.unplug(QStringLiteral("tester"));
    QCOMPARE(held.size(), 2);
    QCOMPARE(held.at(1).at(0).toBool(), false);
}

void TestConnection::engineeringMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withTester");
    QTest::addColumn<bool>("on");
    QTest::newRow("no parameter") << QStringList{} << true << false;
    QTest::newRow("other word") << QStringList{"hello"} << true << false;
    // The configured word, whatever the build chose.
    const QString word = QStringLiteral(KVL_ENGINEERING_WORD);
    // Every second letter is raised, starting with the first: a word "abcd" would become "AbCd".
    QString mixed = word;
    for (qsizetype i = 0; i < mixed.size(); i += 2)
        mixed[i] = mixed.at(i).toUpper();
    QTest::newRow("the word") << QStringList{word} << true << true;
    QTest::newRow("capitals") << QStringList{word.toUpper()} << true << true;
    QTest::newRow("mixed case, no tester") << QStringList{mixed} << false << true;
    QTest::newRow("the word with a blank (was quoted)") << QStringList{word + ' '} << true << false;
    QTest::newRow("longer") << QStringList{word + 'x'} << true << false;
    // Only the first parameter counts. The right word in second place switches nothing on.
    QTest::newRow("second parameter only") << QStringList{"x", word} << true << false;
    // A Qt option typed first is the first parameter, even though Qt takes it.
    QTest::newRow("after a Qt option") << QStringList{"-style", "fusion", word} << true << false;
    // Only A to Z are folded: a dotted capital I stays what it is.
    if (const qsizetype i = word.indexOf(QLatin1Char('i')); i >= 0) {
        // This row exists only when the configured word has a small i. For a word "mint" the
        // argument would be "m", the dotted capital, then "nt", which must not count as a match.
        QTest::newRow("non-ASCII capital")
            << QStringList{word.left(i) + QChar(0x0130) + word.mid(i + 1)} << true << false;
    }
}

void TestConnection::engineeringMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withTester);
    QFETCH(bool, on);
    FormHarness h;
    if (withTester)
        h.plugTester();
    TMainForm *f = h.start(arguments);
    QCOMPARE(f->engineeringMode(), on);
    // isHidden() gives the button's own setting. isVisible() would also be false for a button that
    // is merely inside a window not yet shown.
    QCOMPARE(!view(f).KeyRadioButton->isHidden(), on);
    if (on) {
        QCOMPARE(h.prompts.boxes.size(), 1);
        QCOMPARE(h.prompts.boxes.first().text, QStringLiteral("Engineering Mode Enabled"));
        QCOMPARE(h.prompts.boxes.first().kind, UserPrompts::Kind::Confirmation);
        QCOMPARE(h.prompts.boxes.first().buttons, UserPrompts::Buttons::Ok);
        // Shown is not the same as usable: in the row without a tester the button is there but
        // disabled.
        QCOMPARE(view(f).KeyRadioButton->isEnabled(), withTester);
    } else {
        QVERIFY(h.prompts.boxes.isEmpty());
        // Hidden: connecting and disconnecting leave its state alone.
        QVERIFY(view(f).KeyRadioButton->isEnabled());
    }
    QVERIFY(!view(f).SendFileButton->isEnabled());
}

void TestConnection::engineeringModeKeyButtonFollowsLaterConnection()
{
    FormHarness h;
    // The mode is switched on with no tester present, so the button's later changes can come only
    // from the tester being plugged in and pulled out.
    TMainForm *f = h.start({QStringLiteral(KVL_ENGINEERING_WORD)});
    QVERIFY(!view(f).KeyRadioButton->isEnabled());
    h.plugTester();
    QVERIFY(view(f).KeyRadioButton->isEnabled());
    h.unplug(QStringLiteral("tester"));
    QVERIFY(!view(f).KeyRadioButton->isEnabled());
}

void TestConnection::shortKeyFileLeavesLabelsEmpty()
{
    FormHarness h;
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    // One line short: the serial number is there and the line for the model is missing. The number
    // must still be shown and the model left empty, without a failure.
    tester->model->keyFile = "K\r\nKV-1\r\n";
    h.backend.plug(tester, false);
    TMainForm *f = h.start();
    QCOMPARE(view(f).SerialNumberLabel->text(), QStringLiteral("KV-1"));
    QVERIFY(view(f).ModelNumberLabel->text().isEmpty());
}

void TestConnection::silentTesterTakesTheFailurePathOnce()
{
    FormHarness h;
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    // Takes each request and gives no reply, so the write succeeds and the wait for the answer
    // runs out.
    tester->responder = [](const QByteArray &) { return QList<QByteArray>(); };
    h.backend.plug(tester, false);
    TMainForm *f = h.start();
    // The first exchange times out: one box, then the program is asked to end.
    QCOMPARE(h.prompts.texts(), QStringList{kFailure});
    QCOMPARE(h.prompts.boxes.first().kind, UserPrompts::Kind::Warning);
    QVERIFY(f->terminateRequested());
    // The handler goes on with its steps, but nothing more is written.
    QCOMPARE(tester->written.size(), 1);
    // The tester is still held, so the silence of the ping below comes from the failure and not
    // from a missing tester.
    QVERIFY(f->session().isHeld());
    fire(view(f).PingTimer);
    QCOMPARE(tester->written.size(), 1);
    QCOMPARE(h.prompts.boxes.size(), 1);
}

void TestConnection::reportsTooShortAreIgnored_data()
{
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<int>("outputLength");
    // A request such as 1, 21, 0 takes three bytes, so an output length of 2 cannot carry it. In
    // the next two rows only one direction is too short, and that is enough to refuse the device.
    QTest::newRow("both 2") << 2 << 2;
    QTest::newRow("input 1") << 1 << 4097;
    QTest::newRow("output 0") << 4097 << 0;
    QTest::newRow("no reports") << 0 << 0;
}

void TestConnection::reportsTooShortAreIgnored()
{
    QFETCH(int, inputLength);
    QFETCH(int, outputLength);
    FormHarness h;
    auto tester = FakeHidDevice::tester(QStringLiteral("short"));
    tester->caps = {quint16(inputLength), quint16(outputLength)};
    h.backend.plug(tester, false);
    TMainForm *f = h.start();
    // Not a tester the utility can talk to: nothing written, no box, the program goes on.
    QVERIFY(tester->written.isEmpty());
    QVERIFY(h.prompts.boxes.isEmpty());
    QVERIFY(!f->terminateRequested());
    QVERIFY(!f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    // The short device stays plugged in. It must not stand in the way of a proper tester that
    // comes after it.
    auto good = h.plugTester();
    QVERIFY(f->session().isHeld());
    QCOMPARE(good->requests(), connectionRequests(10));
}

void TestConnection::testerThatCannotBeOpened()
{
    FormHarness h;
    // Gone between the scan and the open: let go, and the next scan settles it.
    auto gone = FakeHidDevice::tester(QStringLiteral("gone"));
    // The device is listed by the scan but its open fails as if it had just been pulled out. That
    // is no reason for a box, because the next scan drops it.
    gone->openError = HidOpenError::Gone;
    h.backend.plug(gone, false);
    TMainForm *f = h.start();
    QVERIFY(!f->session().isHeld());
    QVERIFY(h.prompts.boxes.isEmpty());
    QVERIFY(!f->terminateRequested());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    h.backend.unplug(QStringLiteral("gone"), false);
    h.settle();
    QCOMPARE(f->session().controller().count(), 0);

    // Held by another program: said once, and taken as soon as it is let go.
    auto busy = FakeHidDevice::tester(QStringLiteral("busy"));
    h.backend.plug(busy, false);
    TesterLink other;
    HidDevice *otherDevice = nullptr;
    HidDeviceController otherController(&h.backend);
    // The other program is played by its own controller and link: checkOut() fills in otherDevice,
    // which hold() then takes. This has to come before changed() and settle(), so that the window
    // first meets the tester when it is already held.
    QVERIFY(otherController.checkOut(otherDevice, TesterLink::VendorId, TesterLink::ProductId));
    QCOMPARE(other.hold(otherDevice), HoldResult::Held);
    h.backend.changed();
    h.settle();
    QVERIFY(!f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    QCOMPARE(h.prompts.texts(), QStringList{"The KVL is in use by another program."});
    // Another device arriving makes the window look at the bus again. It finds the same tester
    // still in use and must not repeat the box.
    h.plugOther();
    QCOMPARE(h.prompts.boxes.size(), 1);
    QVERIFY(busy->requests() == QList<QList<int>>());
    other.release();
    // Nothing is plugged in or out after the release, so the window can only get the tester by
    // trying again on its own. The wait leaves time for that.
    QTRY_VERIFY_WITH_TIMEOUT(f->session().isHeld(), 5000);
    QCOMPARE(busy->requests(), connectionRequests(10));
    QVERIFY(!f->terminateRequested());
    h.backend.unplug(QStringLiteral("busy"));
    h.settle();
    QVERIFY(!f->terminateRequested());
}

void TestConnection::lockThatCannotBeHadIsSaidAndTriedAgain_data()
{
    // What keeps the tester's lock file from being made, and how that is put right: a thing
    // removed, or a folder made. The link's own tests cover the other reasons.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
    QTest::newRow("no lock folder")
        << QStringLiteral("missing") << QStringLiteral("No such file or directory");
}

void TestConnection::lockThatCannotBeHadIsSaidAndTriedAgain()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("locks"));
    const QString lock = folder + QStringLiteral("/tester.lock");
    QVERIFY(QDir().mkpath(folder));
    const bool folderMissing = obstacle == QLatin1String("missing");
    // "folder" puts a directory where the lock file belongs, at locks/tester.lock; "missing"
    // removes the locks folder itself. Either way the lock file cannot be made.
    QVERIFY(folderMissing ? QDir(folder).removeRecursively() : QDir().mkdir(lock));
    // Undoes the obstacle of the current row: makes the locks folder again, or removes the empty
    // directory that stands in the file's place.
    const auto clear = [&] { return folderMissing ? QDir().mkpath(folder) : QDir().rmdir(lock); };

    FormHarness h;
    TMainForm *f = h.start();
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    tester->lockFile = HidLockName{lock, HidLockName::Kind::LockFile};
    h.backend.plug(tester);
    h.settle();
    // Never used without the lock, and said in the window: the file and the system's reason.
    QVERIFY(!f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(tester->written.isEmpty());
    // The lock comes before the open, so a tester that could not be locked was never opened
    // either.
    QCOMPARE(tester->opens, 0);
    // The two-argument form of arg() fills %1 and %2 in a single pass, so a percent sign in the
    // path is not taken for a placeholder.
    QCOMPARE(h.prompts.texts(),
             QStringList{QStringLiteral("The KVL could not be locked against other programs, so "
                                        "it was not used: %1: %2.")
                             .arg(lock, reason)});
    QCOMPARE(h.prompts.boxes.first().kind, UserPrompts::Kind::Warning);
    // Said once for this plug-in, however often it is reported again.
    h.plugOther();
    QCOMPARE(h.prompts.boxes.size(), 1);
    QVERIFY(tester->written.isEmpty());

    // Taken as soon as the lock can be had.
    QVERIFY(clear());
    // The tester is not plugged in again once the obstacle is gone. As with a tester in use, the
    // window has to keep trying by itself, and without a second box.
    QTRY_VERIFY_WITH_TIMEOUT(f->session().isHeld(), 5000);
    QCOMPARE(tester->requests(), connectionRequests(10));
    QCOMPARE(h.prompts.boxes.size(), 1);
    QVERIFY(!f->terminateRequested());
}

void TestConnection::testerInUseAtStartIsTakenWhileTheBoxIsOpen()
{
    FormHarness h;
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    h.backend.plug(tester, false);
    // Another program (kvlctl) holds the tester as the window starts.
    TesterLink other;
    HidDevice *otherDevice = nullptr;
    HidDeviceController otherController(&h.backend);
    QVERIFY(otherController.checkOut(otherDevice, TesterLink::VendorId, TesterLink::ProductId));
    QCOMPARE(other.hold(otherDevice), HoldResult::Held);
    // The box comes during start-up, before the window exists; the other
    // program ends while it is open, and the box's own loop takes the tester.
    bool takenWhileOpen = false;
    // Runs while the box counts as open, inside start(), so there is no f to ask yet. The test
    // watches the tester's record instead.
    h.prompts.whileOpen = [&](const RecordingPrompts::Box &) {
        other.release();
        // Runs the event loop as an open box would, until the first request has been written. It
        // gives false after 10 seconds, which the check on takenWhileOpen reports.
        takenWhileOpen = QTest::qWaitFor([&] { return !tester->written.isEmpty(); }, 10000);
    };
    TMainForm *f = h.start();
    QCOMPARE(h.prompts.texts(), QStringList{"The KVL is in use by another program."});
    QVERIFY(takenWhileOpen);
    QVERIFY(f->session().isHeld());
    // Listed and read once, inside the box; nothing again once it closed.
    QCOMPARE(tester->requests(), connectionRequests(10));
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Connected"));
    QVERIFY(view(f).ProductRadioButton->isEnabled() && view(f).FileOpenButton->isEnabled());
    QCOMPARE(view(f).SerialNumberLabel->text(), QStringLiteral("KV-204871"));
    QCOMPARE(panelText(f, 2), QStringLiteral(" 4 of 10 Product files stored."));
    QVERIFY(!f->terminateRequested());
}

void TestConnection::permissionDeniedIsExplainedOnce()
{
    FormHarness h;
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    tester->openError = HidOpenError::PermissionDenied;
    // Started before the tester is plugged in, because the callback below reads the panel through
    // f while the box is open.
    TMainForm *f = h.start();
    QStringList panelWhileOpen;
    h.prompts.whileOpen = [&](const RecordingPrompts::Box &) { panelWhileOpen << panelText(f, 0); };
    h.backend.plug(tester);
    h.settle();
    QVERIFY(!f->session().isHeld());
    QCOMPARE(panelText(f, 0), QStringLiteral(" KVL Not Connected"));
    QCOMPARE(h.prompts.boxes.size(), 1);
    QVERIFY2(h.prompts.boxes.first().text.contains(ConnectionWords::refusalExplained()),
             qPrintable(h.prompts.boxes.first().text));
    // While the box explains it, the panel does not say connected.
    QCOMPARE(panelWhileOpen, QStringList{" KVL Not Connected"});
    QVERIFY(!f->terminateRequested());
    // Another device change reports the tester again: no second box.
    h.plugOther();
    QCOMPARE(h.prompts.boxes.size(), 1);
    // The tester had a key file to give, and still nothing was asked of it.
    QVERIFY(!tester->model->keyFile.isEmpty() && tester->written.isEmpty());
}

void TestConnection::labelsShowTextAsItIsAndReadAloud()
{
    FormHarness h;
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    // The serial number is written as markup. Shown as rich text it would lose its tags, so the
    // label's text and format are both checked.
    tester->model->keyFile = "K\r\n<b>KV-1</b>\r\nKVL-3\r\n";
    h.backend.plug(tester, false);
    TMainForm *f = h.start();
    const FormView v = view(f);
    QCOMPARE(v.SerialNumberLabel->text(), QStringLiteral("<b>KV-1</b>"));
    // Markup from the tester or a file is never rendered.
    for (QLabel *label : f->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // A screen reader reads the number, and the field's name as its description.
    QAccessibleInterface *serial = QAccessible::queryAccessibleInterface(v.SerialNumberLabel);
    // The query gives null for an object without an accessible interface, so this stands before
    // the first use.
    QVERIFY(serial);
    QCOMPARE(serial->text(QAccessible::Name), QStringLiteral("<b>KV-1</b>"));
    QCOMPARE(serial->text(QAccessible::Description), QStringLiteral("Serial Number"));
    QAccessibleInterface *model = QAccessible::queryAccessibleInterface(v.ModelNumberLabel);
    QCOMPARE(model->text(QAccessible::Name), QStringLiteral("KVL-3"));
    QCOMPARE(model->text(QAccessible::Description), QStringLiteral("Model"));
}

// These tests build widgets, which need a full QApplication; the variant without a user interface
// would not do.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
