/*
 * Checks the texts the about box shows against the version data of the program file it is given. A
 * test builds a version resource, turns it into bytes, wraps those in an ELF file on disk and
 * passes the path to a TAboutBox; the label texts are then read back into a Captions and compared
 * field by field. A file that yields no usable values must leave the design captions standing. The
 * last test hides and shows one box repeatedly, to prove that it survives with its texts.
 */
#include "ElfFixture.h"
#include "about.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using HideAction = std::function<void(TAboutBox &)>;
// Lets the hiding actions travel as a test data column, which QFETCH reads back by type.
Q_DECLARE_METATYPE(HideAction)

namespace {

// Filled by position in captionsOf() and in the expected values, so the field order must match
// both.
struct Captions
{
    QString product, version, copyright, company, comments;
};

Captions captionsOf(const TAboutBox &box)
{
    auto text = [&](const char *name) {
        // A missing label gives a text that names it, so the comparison fails readably instead of
        // following a null pointer.
        const auto *label = box.findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
    };
    return {text("ProductName"), text("Version"), text("Copyright"), text("CompanyName"),
            text("Comments")};
}

const Captions Design{QStringLiteral("Product Name"), QStringLiteral("Version"),
                      QStringLiteral("Copyright"), QStringLiteral("CompanyName"), QString()};

// A macro, because QCOMPARE returns from the function it stands in: here a mismatch ends the test
// itself. An expected value written with braces needs parentheses around it, or its commas would
// split it into several arguments.
#define COMPARE_CAPTIONS(actual, expected)                                                         \
    do {                                                                                           \
        const Captions a = (actual), e = (expected);                                               \
        QCOMPARE(a.product, e.product);                                                            \
        QCOMPARE(a.version, e.version);                                                            \
        QCOMPARE(a.copyright, e.copyright);                                                        \
        QCOMPARE(a.company, e.company);                                                            \
        QCOMPARE(a.comments, e.comments);                                                          \
    } while (false)

} // namespace

class TestAboutBox : public QObject
{
    Q_OBJECT

private:
    QString write(const QByteArray &bytes) { return m_files.write(bytes); }

    // A member, since the data functions write files that the test opens later, row by row.
    TempFiles m_files;

private slots:
    // The values CMake gave the build, read back from the real program file.
    void showsTheBuildValues()
    {
        TAboutBox box(nullptr, QString::fromUtf8(KVL_UTILITY_FILE));
        COMPARE_CAPTIONS(captionsOf(box), (Captions{QString::fromUtf8(KVL_EXPECTED_PRODUCT_NAME),
                                                    QString::fromUtf8(KVL_EXPECTED_VERSION),
                                                    QString::fromUtf8(KVL_EXPECTED_COPYRIGHT),
                                                    QString::fromUtf8(KVL_EXPECTED_COMPANY),
                                                    QString::fromUtf8(KVL_EXPECTED_COMMENTS)}));
        QVERIFY(!box.isVisible());
        QVERIFY(!box.windowIcon().pixmap(48).isNull());
    }

    void keepsDesignCaptions_data()
    {
        QTest::addColumn<QString>("programFile");
        // This test program was built without a version section.
        QTest::newRow("no version block") << QCoreApplication::applicationFilePath();
        QTest::newRow("missing file") << m_files.dir.filePath(QStringLiteral("missing"));

        VersionInfo::Resource untranslated = fiveValues();
        // The five strings are still in the block; only the table is left out, and that alone must
        // bring back the design captions.
        untranslated.withTranslationTable = false;
        QTest::newRow("no translation table")
            << write(makeElf(toBytes(VersionInfo::buildBlock(untranslated))));

        QByteArray truncated = toBytes(VersionInfo::buildBlock(fiveValues()));
        // Cut before the ELF file is made, so the file around the short block is built to fit it.
        truncated.chop(40);
        QTest::newRow("truncated block") << write(makeElf(truncated));
    }

    void keepsDesignCaptions()
    {
        QFETCH(QString, programFile);
        TAboutBox box(nullptr, programFile);
        COMPARE_CAPTIONS(captionsOf(box), Design);
    }

    void missingValueEmptiesOnlyItsLabel()
    {
        VersionInfo::Resource resource = fiveValues();
        // Goes by position: index 3 is the fourth string, so this depends on the order in
        // fiveValues().
        resource.strings.erase(resource.strings.begin() + 3); // CompanyName
        TAboutBox box(nullptr, write(makeElf(toBytes(VersionInfo::buildBlock(resource)))));
        // The company is expected empty, not as the design caption "CompanyName": once a block is
        // readable, a missing value clears its label.
        COMPARE_CAPTIONS(captionsOf(box),
                         (Captions{QStringLiteral("KVL USB Utility"), QStringLiteral("2.5.1"),
                                   QStringLiteral("\u00A9 2026"), QString(),
                                   QString::fromUtf8("Drops \U0001F4A7 and \u00FC")}));
    }

    // OK, Enter and the close button only hide the box; showing it again gives
    // the same box with the same texts.
    void hidesAndShowsAgain_data()
    {
        QTest::addColumn<HideAction>("hide");
        // Wrapped explicitly, because a row value must have exactly the column's type and a bare
        // lambda does not.
        QTest::newRow("OK") << HideAction([](TAboutBox &box) {
            QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("OKButton")),
                              Qt::LeftButton);
        });
        QTest::newRow("Enter") << HideAction(
            [](TAboutBox &box) { QTest::keyClick(&box, Qt::Key_Return); });
        QTest::newRow("close button") << HideAction([](TAboutBox &box) { box.close(); });
    }

    void hidesAndShowsAgain()
    {
        QFETCH(HideAction, hide);
        QWidget mainWindow;
        mainWindow.show();
        // The QPointer turns null if hiding deletes the box, which the check after hide() relies
        // on.
        QPointer<TAboutBox> box = new TAboutBox(&mainWindow, QString::fromUtf8(KVL_UTILITY_FILE));
        const Captions before = captionsOf(*box);

        // The second round shows the box after it was hidden, so focus and texts must be right
        // again.
        for (int round = 0; round < 2; ++round) {
            box->show();
            QVERIFY(box->isVisible());
            QVERIFY(!box->isModal());
            QCOMPARE(box->focusWidget(), box->findChild<QPushButton *>(QStringLiteral("OKButton")));
            COMPARE_CAPTIONS(captionsOf(*box), before);
            hide(*box);
            QVERIFY(box);
            QVERIFY(!box->isVisible());
        }
        QCOMPARE(mainWindow.findChildren<TAboutBox *>().size(), 1);
    }
};

// Widgets need a QApplication, so the guiless main will not do here.
QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
