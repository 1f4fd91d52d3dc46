/*
 * Creates the About box, reads its labels back by object name and compares them with the build's
 * values or with values the test passes in. The texts go through captionsOf() into a Captions
 * record, which COMPARE_CAPTIONS checks field by field. The last test takes a box owned by a main
 * window through two rounds of showing and hiding, to prove that it survives and keeps its texts.
 */
#include "ui/about.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <functional>

using HideAction = std::function<void(TAboutBox &)>;
// Needed for a function to serve as a column of the test table.
Q_DECLARE_METATYPE(HideAction)

namespace {

// Filled by position, both in captionsOf() and in the expected values. All fields have the same
// type, so a changed order would still compile and would compare the wrong labels.
struct Captions
{
    QString product, version, copyright, company, comments;
};

Captions captionsOf(const TAboutBox &box)
{
    auto text = [&](const char *name) {
        // A label that is not found gives a text naming it, so the comparison fails with the
        // missing name instead of using a null pointer.
        const auto *label = box.findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
    };
    return {text("ProductName"), text("Version"), text("Copyright"), text("CompanyName"),
            text("Comments")};
}

// A macro and not a function, because a failing QCOMPARE returns from the function it stands in:
// this way the test itself stops. Expected values with commas inside braces need parentheses
// around them, or the preprocessor would split them into several arguments.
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

private slots:
    // The values CMake gave the build, as the program's own box shows them.
    void showsTheBuildValues()
    {
        TAboutBox box;
        COMPARE_CAPTIONS(captionsOf(box), (Captions{QString::fromUtf8(KVL_EXPECTED_PRODUCT_NAME),
                                                    QString::fromUtf8(KVL_EXPECTED_VERSION),
                                                    QString::fromUtf8(KVL_EXPECTED_COPYRIGHT),
                                                    QString::fromUtf8(KVL_EXPECTED_COMPANY),
                                                    QString::fromUtf8(KVL_EXPECTED_COMMENTS)}));
        // Creating the box must not show it.
        QVERIFY(!box.isVisible());
        QVERIFY(!box.windowIcon().pixmap(48).isNull());
    }

    // Each value lands in its own label, whatever its characters; an empty value
    // leaves its label empty rather than showing the design caption.
    void showsGivenValues()
    {
        // Quotes, an ampersand and a character outside the 16-bit range must each come through
        // unchanged.
        const BuildValues distinct{"KVL USB Utility", "2.5.1", "\u00A9 2026 \"Kavelo\"",
                                   "Kavelo & Co", "Drops \U0001F4A7 and \u00FC"};
        COMPARE_CAPTIONS(
            captionsOf(TAboutBox(nullptr, distinct)),
            (Captions{QStringLiteral("KVL USB Utility"), QStringLiteral("2.5.1"),
                      QString::fromUtf8("\u00A9 2026 \"Kavelo\""), QStringLiteral("Kavelo & Co"),
                      QString::fromUtf8("Drops \U0001F4A7 and \u00FC")}));

        const BuildValues empty{"KVL USB Utility", "", "", "", ""};
        // The temporary box lives until the captions have been copied out of it. The expected
        // QString() is null, which compares equal to an empty label text.
        COMPARE_CAPTIONS(captionsOf(TAboutBox(nullptr, empty)),
                         (Captions{QStringLiteral("KVL USB Utility"), QString(), QString(),
                                   QString(), QString()}));
    }

    // OK, Enter and the close button only hide the box; showing it again gives
    // the same box with the same texts.
    void hidesAndShowsAgain_data()
    {
        QTest::addColumn<HideAction>("hide");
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
        // The window owns the box. QPointer turns null if the box is deleted, which is how the
        // check after hiding tells a hidden box from a destroyed one.
        QPointer<TAboutBox> box = new TAboutBox(&mainWindow);
        const Captions before = captionsOf(*box);

        // The second round shows the box that the first one hid.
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

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
