// Reading the tester's files into the viewer, the product slots, picking and
// deleting a slot.
#include "files/TextLines.h"
#include "tests/support/FormHarness.h"

#include <QLineEdit>
#include <QTimer>

namespace {

using Requests = QList<QList<int>>;

// The user picks item `index` of the product list.
void pick(TMainForm *f, int index)
{
    // The index is set first because the handler reads the list's current item; activated must
    // then be emitted by hand, since Qt raises it for user actions and not for setCurrentIndex.
    view(f).TntProductComboBox->setCurrentIndex(index);
    emit view(f).TntProductComboBox->activated(index);
}

// Gives the lines the viewer should show for a file of the model. The last two bytes, the closing
// CR LF, are cut first, so "L\r\n" gives the single line "L". The file must hold at least two
// bytes, so an emptied slot must not be passed.
QStringList linesOf(const QByteArray &file)
{
    return splitLines(QString::fromLatin1(file.chopped(2)));
}

// A started window that already holds a tester, with the record of sent reports emptied. Tests
// therefore compare only the requests their own steps cause, not those of the listing made at
// start.
struct Connected
{
    FormHarness h;
    std::shared_ptr<FakeHidDevice> tester;
    TMainForm *f = nullptr;

    explicit Connected(const TesterModel::Settings &settings = {},
                       const std::function<void(TesterModel &)> &prepare = {})
    {
        tester = FakeHidDevice::tester(QStringLiteral("tester"), settings);
        // The model is changed before the tester is plugged in, so that the listing at start
        // already sees the changed files and slots.
        if (prepare)
            prepare(*tester->model);
        h.backend.plug(tester, false);
        f = h.start();
        // Starting the window has sent the listing and identity requests; they are dropped here so
        // that each test counts from zero.
        tester->written.clear();
    }
};

} // namespace

class TestStoredFiles : public QObject
{
    Q_OBJECT
private slots:
    void readByRadioButton_data();
    void readByRadioButton();
    void bannerOnlyWhileTheViewerIsRead();
    void readWithoutTesterWarns();
    void readsOnlyWhenTheButtonBecomesChecked();
    void productRadioButtonAndTheSelectedSlot();
    void shortRepliesLeaveTheNamePanelBlank();
    void listing();
    void emptyAndNegativeSlotCounts_data();
    void emptyAndNegativeSlotCounts();
    void pickingASlot();
    void typingInTheListReadsSlot255();
    void deleteProductFile();
    void deleteAndListingReadProductOnce();
    void refreshShowsTheTesterAsItNowIs();
    void testerGoneWhileAConfirmationIsOpen_data();
    void testerGoneWhileAConfirmationIsOpen();
};

// The code is the second number of the request and names the kind of file. Only the language file
// has a name for panel 1; the other kinds must empty that panel.
void TestStoredFiles::readByRadioButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("panel1");
    QTest::newRow("calibration") << "CalibrationRadioButton" << 3 << "";
    QTest::newRow("diagnostic") << "DiagnosticRadioButton" << 4 << "";
    QTest::newRow("language") << "LanguageRadioButton" << 5 << " English UK";
    QTest::newRow("normalization") << "NormalizationRadioButton" << 6 << "";
}

void TestStoredFiles::readByRadioButton()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, panel1);
    Connected c;
    // Old text is put in the panel so that an empty result proves the read cleared it.
    statusPanel(c.f, 1)->setText(QStringLiteral(" stale"));
    c.f->findChild<QRadioButton *>(button)->setChecked(true);
    QCOMPARE(c.tester->requests(), (Requests{{1, code, 0}}));
    const QByteArray files[] = {c.tester->model->calibrationFile, c.tester->model->diagnosticFile,
                                c.tester->model->languageFile, c.tester->model->normalizationFile};
    // Codes 3 to 6 map to array places 0 to 3, so language, code 5, takes files[2]. A new row with
    // a code outside that range would read past the array.
    QCOMPARE(view(c.f).DataViewer->Lines(), linesOf(files[code - 3]));
    // The cursor is back at the start, so a long file is shown from its first line.
    QCOMPARE(view(c.f).DataViewer->textCursor().position(), 0);
    QCOMPARE(panelText(c.f, 1), panel1);
    QVERIFY(view(c.f).CommunicationText->isHidden());
}

// Samples the window from inside the fake tester's responder, which runs while a request is being
// answered. That is the one moment when the banner can be seen, since it is hidden again before
// the read returns.
void TestStoredFiles::bannerOnlyWhileTheViewerIsRead()
{
    Connected c;
    QList<bool> shown;
    c.tester->responder = [&](const QByteArray &report) {
        shown << !view(c.f).CommunicationText->isHidden();
        // QCOMPARE leaves its function with a plain return, which does not compile in a responder
        // that returns a value. Each check therefore sits in a void lambda of its own, and the
        // responder goes on after a failure.
        if (shown.constLast())
            [&] {
                QCOMPARE(view(c.f).CommunicationText->text(),
                         QStringLiteral("  Accessing The KVL..."));
            }();
        // The viewer is cleared before the request goes out.
        if (shown.constLast())
            [&] { QCOMPARE(view(c.f).DataViewer->LineCount(), 0); }();
        // The model still answers, so the read finishes as usual.
        return c.tester->model->handleOutputReport(report);
    };
    view(c.f).DiagnosticRadioButton->setChecked(true);
    // Raising the timeout directly gives one ping without waiting for the timer's interval.
    QMetaObject::invokeMethod(view(c.f).PingTimer, "timeout");
    // Two exchanges were sampled: the file read with the banner shown, then the ping without it.
    QCOMPARE(shown, (QList<bool>{true, false}));
    QVERIFY(view(c.f).CommunicationText->isHidden());
}

// A refused read must warn and leave the viewer and panel 1 as they were, so both are given text
// beforehand.
void TestStoredFiles::readWithoutTesterWarns()
{
    FormHarness h;
    TMainForm *f = h.start();
    view(f).DataViewer->Add(QStringLiteral("kept"));
    statusPanel(f, 1)->setText(QStringLiteral(" kept"));
    // The handler is called directly, so the check for a held tester is reached whatever state the
    // controls are in.
    f->storedFiles().ReadButtonClick(view(f).ReadButton);
    QCOMPARE(h.prompts.texts(), QStringList{"KVL must be connected and On.\n"});
    QCOMPARE(h.prompts.boxes.first().kind, UserPrompts::Kind::Warning);
    QCOMPARE(view(f).DataViewer->Lines(), QStringList{"kept"});
    QCOMPARE(panelText(f, 1), QStringLiteral(" kept"));
}

void TestStoredFiles::readsOnlyWhenTheButtonBecomesChecked()
{
    Connected c;
    view(c.f).LanguageRadioButton->setChecked(true);
    view(c.f).LanguageRadioButton->setChecked(true);
    QTest::mouseClick(view(c.f).LanguageRadioButton, Qt::LeftButton);
    // Of the three actions only the first changes the button's state: setting it again is no
    // change, and a click on a checked exclusive button leaves it checked.
    QCOMPARE(c.tester->written.size(), 1);
    // Moving away and back reads again.
    view(c.f).CalibrationRadioButton->setChecked(true);
    view(c.f).LanguageRadioButton->setChecked(true);
    // The record was not cleared in between, so the first language read is still at its head.
    QCOMPARE(c.tester->requests(), (Requests{{1, 5, 0}, {1, 3, 0}, {1, 5, 0}}));
    QVERIFY(!view(c.f).ProductRadioButton->isChecked());

    // With no kind chosen, the shared read sends nothing.
    view(c.f).LanguageRadioButton->setAutoExclusive(false);
    // A checked button of an auto-exclusive group refuses to be unchecked, which is why the
    // property is switched off before this call.
    view(c.f).LanguageRadioButton->setChecked(false);
    c.tester->written.clear();
    c.f->storedFiles().ReadButtonClick(view(c.f).ReadButton);
    QVERIFY(c.tester->written.isEmpty());
}

// Choosing Product reads the slot selected in the list. Each part goes back to Language first,
// because Product reads only when it becomes checked, and moves the list from the program, which
// sends nothing by itself.
void TestStoredFiles::productRadioButtonAndTheSelectedSlot()
{
    Connected c;
    // Slot 3 is empty: the viewer is cleared, nothing is sent, panel 1 stays.
    view(c.f).LanguageRadioButton->setChecked(true);
    view(c.f).TntProductComboBox->setCurrentIndex(3);
    c.tester->written.clear();
    view(c.f).ProductRadioButton->setChecked(true);
    QVERIFY(c.tester->written.isEmpty());
    QCOMPARE(view(c.f).DataViewer->LineCount(), 0);
    // Panel 1 still shows the name left by the language read.
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" English UK"));

    view(c.f).LanguageRadioButton->setChecked(true);
    view(c.f).TntProductComboBox->setCurrentIndex(1);
    c.tester->written.clear();
    view(c.f).ProductRadioButton->setChecked(true);
    // The request holds the kind of file, 2 for a product, and then the slot, counted from 0.
    QCOMPARE(c.tester->requests(), (Requests{{1, 2, 1}}));
    QCOMPARE(view(c.f).DataViewer->Lines(), linesOf(c.tester->model->productSlots.at(1)));
    // The panel shows the name as stored, with its $ codes, while the list shows the same name in
    // Greek letters.
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" $A$G$E Barley"));

    // No item selected: the read goes out for slot 255.
    view(c.f).LanguageRadioButton->setChecked(true);
    view(c.f).TntProductComboBox->setCurrentIndex(-1);
    c.tester->written.clear();
    view(c.f).ProductRadioButton->setChecked(true);
    // The index -1 is sent as one byte, which makes it 255.
    QCOMPARE(c.tester->requests(), (Requests{{1, 2, 255}}));
}

// The reply has one line and so no name line. The panel keeps only the space that is put before a
// name.
void TestStoredFiles::shortRepliesLeaveTheNamePanelBlank()
{
    Connected c({}, [](TesterModel &m) { m.languageFile = "L\r\n"; });
    view(c.f).LanguageRadioButton->setChecked(true);
    QCOMPARE(view(c.f).DataViewer->Lines(), QStringList{"L"});
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" "));
}

// Checks what the listing at start leaves behind: the items, the slot counts, the selection and
// the list's character set.
void TestStoredFiles::listing()
{
    Connected c({}, [](TesterModel &m) {
        m.productSlots[4].clear(); // three names left: slots 0, 1, 2
    });
    TTntComboBox *list = view(c.f).TntProductComboBox;
    QCOMPARE(list->count(), 10);
    // The stored name "$A$G$E Barley" is listed with three Greek letters, and "$Q$Y$T Corn" in
    // slot 2 with three Cyrillic ones.
    const QString barley = QString(QChar(0x0394)) + QChar(0x03A9) + QChar(0x03A3) + " Barley";
    const QString corn = QString(QChar(0x0428)) + QChar(0x0418) + QChar(0x0419) + " Corn";
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    QStringList expected{"Wheat 14", barley, corn};
    // The list has an item for each of the 10 slots, so the 7 without a product are filled up with
    // "Available".
    while (expected.size() < 10)
        expected << "Available";
    QCOMPARE(items, expected);
    // The casts are needed because QCOMPARE wants both sides to have the same type. With 3 of 10
    // slots in use, 7 are free.
    QCOMPARE(c.f->session().freeSlots(), qint16(7));
    QCOMPARE(c.f->session().slotCount(), qint16(10));
    QCOMPARE(panelText(c.f, 2), QStringLiteral(" 3 of 10 Product files stored."));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(list->FontCharset(), 161);

    // Without the two products whose names hold $ codes, the character set is 0 instead of 161.
    Connected plain({}, [](TesterModel &m) {
        m.productSlots[1].clear();
        m.productSlots[2].clear();
    });
    QCOMPARE(view(plain.f).TntProductComboBox->FontCharset(), 0);
}

// The count byte is taken as signed: 0xFF is 255 - 256 = -1, and 0x80 is 128 - 256 = -128. The
// panel shows the negative number as it is.
void TestStoredFiles::emptyAndNegativeSlotCounts_data()
{
    QTest::addColumn<int>("countByte");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("0 slots") << 0 << " 0 of 0 Product files stored.";
    QTest::newRow("-1 slots") << 0xFF << " 0 of -1 Product files stored.";
    QTest::newRow("-128 slots") << 0x80 << " 0 of -128 Product files stored.";
}

void TestStoredFiles::emptyAndNegativeSlotCounts()
{
    QFETCH(int, countByte);
    QFETCH(QString, panel2);
    Connected c({}, [&](TesterModel &m) { m.slotCountByteOverride = quint8(countByte); });
    QCOMPARE(view(c.f).TntProductComboBox->count(), 0);
    QCOMPARE(panelText(c.f, 2), panel2);
    // An odd slot count neither drops the tester nor opens a box.
    QVERIFY(c.f->session().isHeld());
    QVERIFY(c.h.prompts.boxes.isEmpty());
    // A later listing finds no item, whose empty text is not "Available", so
    // the product file of slot 0 is read.
    c.tester->written.clear();
    c.f->storedFiles().DeleteProductFileButtonClick(view(c.f).DeleteProductFileButton);
    // With no item selected the delete goes out for slot 255. The listing then asks for the count,
    // sends no name request because there are no slots, and reads slot 0.
    QCOMPARE(c.tester->requests(), (Requests{{1, 33, 255}, {1, 21, 0}, {1, 2, 0}}));
    QCOMPARE(view(c.f).DataViewer->Line(0), QStringLiteral("P"));
}

void TestStoredFiles::pickingASlot()
{
    Connected c;
    view(c.f).LanguageRadioButton->setChecked(true);
    c.tester->written.clear();
    pick(c.f, 2);
    // Request 19, then the product read once only, though Product became checked.
    QCOMPARE(c.tester->requests(), (Requests{{1, 19, 2}, {1, 2, 2}}));
    QVERIFY(view(c.f).ProductRadioButton->isChecked());
    QCOMPARE(view(c.f).DataViewer->Lines(), linesOf(c.tester->model->productSlots.at(2)));
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" $Q$Y$T Corn"));

    c.tester->written.clear();
    pick(c.f, 3);
    // An empty slot is still announced with request 19, but its file is not read.
    QCOMPARE(c.tester->requests(), (Requests{{1, 19, 3}}));
    QCOMPARE(view(c.f).DataViewer->LineCount(), 0);
    // The message counts slots from 1, so index 3 is slot 4. Choosing the Product button on an
    // empty slot leaves this panel alone instead.
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" Slot 4 is empty"));

    // Setting the list from the program raises nothing.
    c.tester->written.clear();
    view(c.f).TntProductComboBox->setCurrentIndex(0);
    QVERIFY(c.tester->written.isEmpty());
}

// The list can be edited. A typed "W" turns "Wheat 14" into "Wheat 14W", which matches no item, so
// the index falls to -1 and goes out as 255.
void TestStoredFiles::typingInTheListReadsSlot255()
{
    Connected c;
    QTest::keyClicks(view(c.f).TntProductComboBox->lineEdit(), QStringLiteral("W"));
    QCOMPARE(view(c.f).TntProductComboBox->currentIndex(), -1);
    QCOMPARE(view(c.f).TntProductComboBox->currentText(), QStringLiteral("Wheat 14W"));
    // Only the first two requests are fixed here; whatever follows them is left open.
    QCOMPARE(c.tester->requests().mid(0, 2), (Requests{{1, 19, 255}, {1, 2, 255}}));
}

// Cancels a delete, then confirms one, then empties slot 0, checking requests, viewer and panels
// after each.
void TestStoredFiles::deleteProductFile()
{
    Connected c;
    view(c.f).TntProductComboBox->setCurrentIndex(1);
    // One answer is queued, for the first box; the later boxes in this test are answered with OK.
    c.h.prompts.answers = {false};
    QTest::mouseClick(view(c.f).DeleteProductFileButton, Qt::LeftButton);
    QVERIFY(c.tester->written.isEmpty());
    QCOMPARE(c.h.prompts.boxes.last().text,
             QStringLiteral("Are you sure you want to PERMANENTLY DELETE this\nproduct file from "
                            "the unit?"));
    QCOMPARE(c.h.prompts.boxes.last().buttons, UserPrompts::Buttons::OkCancel);

    QTest::mouseClick(view(c.f).DeleteProductFileButton, Qt::LeftButton);
    // The delete comes first, then a full listing: the slot count, the name of each of the 10
    // slots, and one product read.
    Requests expected{{1, 33, 1}, {1, 21, 0}};
    for (int i = 0; i < 10; ++i)
        expected << QList<int>{1, 18, i};
    expected << QList<int>{1, 2, 0}; // a later listing shows slot 0
    QCOMPARE(c.tester->requests(), expected);
    QVERIFY(c.tester->model->productSlots.at(1).isEmpty());
    // The model starts with four products, in slots 0, 1, 2 and 4, so one delete leaves three.
    QCOMPARE(panelText(c.f, 2), QStringLiteral(" 3 of 10 Product files stored."));
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" Wheat 14"));
    // The third line of a product file holds its name.
    QCOMPARE(view(c.f).DataViewer->Line(2), QStringLiteral("Wheat 14"));

    // Slot 0 emptied: the viewer is cleared and panel 1 emptied.
    view(c.f).TntProductComboBox->setCurrentIndex(0);
    QTest::mouseClick(view(c.f).DeleteProductFileButton, Qt::LeftButton);
    QCOMPARE(view(c.f).DataViewer->LineCount(), 0);
    // The panel is truly empty here, without the single space that a reply lacking a name leaves.
    QVERIFY(panelText(c.f, 1).isEmpty());
    QCOMPARE(view(c.f).TntProductComboBox->itemText(0), QStringLiteral("Available"));
}

// Starts from Calibration, so the listing after the delete really changes the Product button. That
// change would normally cause a read, which together with the listing's own would make two.
void TestStoredFiles::deleteAndListingReadProductOnce()
{
    Connected c;
    view(c.f).CalibrationRadioButton->setChecked(true);
    c.tester->written.clear();
    view(c.f).TntProductComboBox->setCurrentIndex(3);
    QTest::mouseClick(view(c.f).DeleteProductFileButton, Qt::LeftButton);
    // The listing checks Product without a read of its own.
    QVERIFY(view(c.f).ProductRadioButton->isChecked());
    // Each comparison adds 1 for a product read, kind 2, and 0 for other requests.
    int productReads = 0;
    for (const auto &r : c.tester->requests())
        productReads += r.at(1) == 2;
    QCOMPARE(productReads, 1);
}

void TestStoredFiles::refreshShowsTheTesterAsItNowIs()
{
    Connected c;
    // Another program changed the tester: a product in a free slot, another first, a new key.
    TesterModel &m = *c.tester->model;
    m.productSlots[3] = m.productSlots.at(1);
    m.productSlots[0] = m.productSlots.at(2);
    m.keyFile = "K\r\nKV-9\r\nKVL-4\r\n";
    c.f->refreshViews();
    // A refresh sends a whole listing, then reads slot 0 and, last, the key file, kind 7, from
    // which the labels are filled.
    Requests expected{{1, 21, 0}};
    for (int i = 0; i < 10; ++i)
        expected << QList<int>{1, 18, i};
    expected << QList<int>{1, 2, 0} << QList<int>{1, 7, 0};
    QCOMPARE(c.tester->requests(), expected);
    // Four products at first and one more in slot 3 make five; replacing slot 0 changes no count.
    QCOMPARE(panelText(c.f, 2), QStringLiteral(" 5 of 10 Product files stored."));
    QCOMPARE(view(c.f).TntProductComboBox->itemText(3), view(c.f).TntProductComboBox->itemText(1));
    QCOMPARE(view(c.f).DataViewer->Lines(), linesOf(m.productSlots.at(0)));
    QCOMPARE(panelText(c.f, 1), QStringLiteral(" ") + linesOf(m.productSlots.at(0)).at(2));
    // The serial number is the second line of the key file and the model number the third.
    QCOMPARE(view(c.f).SerialNumberLabel->text(), QStringLiteral("KV-9"));
    QCOMPARE(view(c.f).ModelNumberLabel->text(), QStringLiteral("KVL-4"));
    QVERIFY(!c.f->isBusy());

    // Without a tester there is nothing to read.
    c.h.unplug(QStringLiteral("tester"));
    c.tester->written.clear();
    c.f->refreshViews();
    QVERIFY(c.tester->written.isEmpty());
    // A refresh without a tester stays silent, unlike the Read button, which warns.
    QVERIFY(c.h.prompts.boxes.isEmpty());
}

// Crosses both operations that ask first, delete and send, with a tester that only leaves and one
// that is replaced at once.
void TestStoredFiles::testerGoneWhileAConfirmationIsOpen_data()
{
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("another");
    QTest::newRow("delete, unplugged") << false << false;
    QTest::newRow("delete, another tester came") << false << true;
    QTest::newRow("send, unplugged") << true << false;
    QTest::newRow("send, another tester came") << true << true;
}

void TestStoredFiles::testerGoneWhileAConfirmationIsOpen()
{
    QFETCH(bool, send);
    QFETCH(bool, another);
    Connected c;
    std::shared_ptr<FakeHidDevice> second;
    // The box's nested loop handles the unplug (and the arrival) before OK.
    c.h.prompts.whileOpen = [&](const RecordingPrompts::Box &) {
        c.h.unplug(QStringLiteral("tester"));
        if (another)
            second = c.h.plugTester(QStringLiteral("second"));
        // The hook works once, so a further box would not unplug the tester again.
        c.h.prompts.whileOpen = nullptr;
    };
    view(c.f).TntProductComboBox->setCurrentIndex(1);
    if (send) {
        // A product text with its name on the third line, so that sending gets as far as the
        // confirmation.
        view(c.f).DataViewer->SetText(QStringLiteral("P\r\n1\r\nOats 9\r\n"));
        c.f->pcFiles().SendFileButtonClick(nullptr);
    } else {
        c.f->storedFiles().DeleteProductFileButtonClick(nullptr);
    }
    // OK was answered, but nothing goes to the tester that left or to a new one,
    // and no box speaks of memory.
    QVERIFY(c.tester->written.isEmpty());
    // The confirmation is the only box.
    QCOMPARE(c.h.prompts.boxes.size(), 1);
    QVERIFY(!c.f->terminateRequested());
    // A tester that arrived during the box is taken inside the nested loop, so the session is held
    // again by the time OK is handled. The operation must therefore notice that it is another
    // tester.
    QCOMPARE(c.f->session().isHeld(), another);
    // Twelve is one count request, 10 name requests and one key read. No product file is among
    // them, since only a later listing shows slot 0.
    if (another)
        QCOMPARE(second->requests().size(), 12); // its own listing and key read, no more
    else
        QCOMPARE(panelText(c.f, 0), QStringLiteral(" KVL Not Connected"));
}

QTEST_MAIN(TestStoredFiles)
#include "tst_storedfiles.moc"
