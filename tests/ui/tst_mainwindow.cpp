// The window as drawn: controls, captions, hints, menus and start-up settings.
#include "tests/support/FormHarness.h"

#include <QMenuBar>
#include <QStatusBar>

// Pins down the main window as it stands at start-up. The data function feeds one row per control
// to controls(), which starts a fresh form for each row, finds the control by object name and
// compares its parent, geometry, hint, visibility and text. windowMenusAndDialogs() runs once on
// its own form and checks what belongs to the window as a whole. The slots share no state, so they
// can run in any order.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void windowMenusAndDialogs();
};

// The types and order of these columns must match what the row helper streams in, and the names
// must match the QFETCH calls in controls().
void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("hidden");
    // Hint and hidden have defaults, so a row that leaves them out still asserts an empty tooltip
    // and a control that is not hidden.
    const auto row = [](const char *name, const char *parent, QRect r, const char *caption,
                        const char *hint = "", bool hidden = false) {
        // The control's name is also the row's tag, so a failure report says which control broke.
        QTest::newRow(name) << name << parent << r << caption << hint << hidden;
    };
    row("GroupBox1", "centralwidget", {265, 0, 320, 393}, "File Viewer");
    // Positions are relative to the parent: 8, 16 inside GroupBox1 at 265, 0 is 273, 16 in the
    // central widget.
    row("DataViewer", "GroupBox1", {8, 16, 305, 369}, "",
        "View Only.  Do Not Copy Data From This Window !");
    row("TransferTypeRadioGroup", "centralwidget", {8, 48, 249, 225}, "Files Stored On KVL");
    row("SerialNumberGroupBox", "centralwidget", {96, 0, 161, 41}, "Serial Number");
    row("SerialNumberLabel", "SerialNumberGroupBox", {2, 15, 157, 24}, "");
    row("ModelModelGroupBox", "centralwidget", {8, 0, 81, 41}, "Model");
    row("ModelNumberLabel", "ModelModelGroupBox", {2, 15, 77, 24}, "");
    // The radio buttons lie within TransferTypeRadioGroup's rectangle but are children of the
    // central widget, so their coordinates are not offset by the group's 8, 48.
    row("ProductRadioButton", "centralwidget", {16, 72, 113, 17}, "Product",
        "Click To Read Selected Product File");
    row("CalibrationRadioButton", "centralwidget", {16, 152, 113, 17}, "Calibration",
        "Click To Read Calibration File");
    row("DiagnosticRadioButton", "centralwidget", {16, 176, 113, 17}, "Diagnostic",
        "Click To Read Diagnostic File");
    row("LanguageRadioButton", "centralwidget", {16, 200, 113, 17}, "Language",
        "Click To Read Language File");
    row("NormalizationRadioButton", "centralwidget", {16, 224, 113, 17}, "Normalization",
        "Click To Read Normalization File");
    row("KeyRadioButton", "centralwidget", {16, 248, 113, 17}, "Key", "", true);
    row("ReadButton", "centralwidget", {112, 232, 137, 33}, "Read File From KVL", "", true);
    row("CommunicationText", "centralwidget", {304, 184, 233, 25}, "", "", true);
    row("GroupBox2", "centralwidget", {8, 288, 249, 105}, "Send File To KVL");
    row("FileOpenButton", "GroupBox2", {40, 24, 169, 33}, "File Open",
        "Click To Open A File To Send To The KVL");
    row("SendFileButton", "GroupBox2", {40, 64, 169, 33}, "Send File",
        "Click To Send File To The KVL");
    row("DeleteProductFileButton", "centralwidget", {24, 120, 129, 25}, "Delete Product File");
    row("TntProductComboBox", "centralwidget", {24, 96, 145, 21}, "");
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, hidden);
    FormHarness h;
    TMainForm *f = h.start();
    f->show();
    f->resize(900, 700); // positions stay where they were drawn
    auto *w = f->findChild<QWidget *>(name);
    // QVERIFY returns from the function on failure, so a missing control ends its row here before
    // w is dereferenced.
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->toolTip(), hint);
    // isHidden() reports the control's own state, whereas isVisible() would also depend on its
    // ancestors.
    QCOMPARE(w->isHidden(), hidden);
    // Stays empty for a control that is none of the three kinds below, which is why such rows
    // carry an empty caption.
    QString text;
    if (auto *box = qobject_cast<QGroupBox *>(w))
        text = box->title();
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(w))
        text = label->text();
    QCOMPARE(text, caption);
    // Every control without a caption has a name a screen reader can say; a
    // label that shows a value is named by its value and described by its field.
    if (caption.isEmpty() && !hidden && !qobject_cast<QGroupBox *>(w)) {
        if (qobject_cast<QLabel *>(w))
            QVERIFY(!w->accessibleDescription().isEmpty());
        else
            QVERIFY(!w->accessibleName().isEmpty());
    }
    // Radio buttons are QAbstractButtons but not QPushButtons, so they need no icon.
    if (auto *button = qobject_cast<QPushButton *>(w); button && !hidden)
        QVERIFY(!button->icon().isNull() || name == QLatin1String("ReadButton"));
}

void TestMainWindow::windowMenusAndDialogs()
{
    FormHarness h;
    TMainForm *f = h.start();
    QCOMPARE(f->windowTitle(), QStringLiteral("Kavelo (KVL) USB Utility"));
    // The drawn size leaves a small margin: GroupBox1 ends at 265 + 320 = 585 across and 393 down,
    // inside 594 by 403.
    QCOMPARE(f->centralWidget()->size(), QSize(594, 403));
    QVERIFY(!f->windowIcon().isNull());
    QStringList bar;
    for (QAction *a : f->menuBar()->actions())
        bar << a->text();
    // The KVL menu goes between the two.
    QCOMPARE(bar, (QStringList{"File", "KVL", "About"}));
    QStringList file;
    for (QAction *a : view(f).File1->actions())
        file << a->text();
    // A separator would show up as an extra empty entry, so this fixes the order and also the
    // absence of separators.
    QCOMPARE(file, (QStringList{"Open", "Save", "Exit"}));
    QStringList kvl;
    // The enabled state is folded into the text, so one comparison covers wording, order and
    // state.
    for (QAction *a : f->findChild<QMenu *>(QStringLiteral("KvlMenu"))->actions())
        kvl << a->text() + (a->isEnabled() ? "" : " (disabled)");
    QCOMPARE(kvl, (QStringList{"Back Up... (disabled)", "Restore From Backup... (disabled)",
                               "Compare With Folder... (disabled)",
                               "Bring In Line With Folder... (disabled)"}));
    QStringList panels;
    for (int i = 0; i < 3; ++i)
        panels << panelText(f, i);
    // The leading space is part of the expected text.
    QCOMPARE(panels, (QStringList{" KVL Not Connected", "", ""}));
    QCOMPARE(f->pcFiles().PCFileOpenDialog.filter, QStringLiteral("Text Files (*.txt)"));
    QCOMPARE(f->pcFiles().SaveDialog.filter, QStringLiteral("Text (*.txt)"));
    QVERIFY(view(f).ProductRadioButton->isChecked());
    QVERIFY(view(f).DataViewer->isReadOnly());
    // Disabling a widget in Qt also disables its children, but the radio buttons are siblings of
    // this group, so they are not greyed out with it.
    QVERIFY(!view(f).TransferTypeRadioGroup->isEnabled());
    QVERIFY(view(f).TntProductComboBox->isEditable());
    // Open and Save need no tester.
    QVERIFY(view(f).Open->isEnabled() && view(f).Save1->isEnabled());
    QCOMPARE(view(f).TntProductComboBox->FontCharset(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
