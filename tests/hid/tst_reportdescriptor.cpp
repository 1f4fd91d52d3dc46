#include "hid/ReportDescriptor.h"

#include <QRandomGenerator>
#include <QTest>

#include <initializer_list>

namespace {

QByteArray bytes(std::initializer_list<uchar> items)
{
    return QByteArray(reinterpret_cast<const char *>(std::data(items)), qsizetype(items.size()));
}

// Vendor page, report ID 1 with a 64-byte input and a 64-byte output report.
QByteArray vendorNumbered()
{
    return bytes({
        0x06, 0x00, 0xFF, // Usage Page (vendor 0xFF00)
        0x09, 0x01,       // Usage (1)
        0xA1, 0x01,       // Collection (Application)
        0x85, 0x01,       //   Report ID (1)
        0x15, 0x00,       //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08,       //   Report Size (8)
        0x95, 0x40,       //   Report Count (64)
        0x09, 0x02,       //   Usage (2)
        0x81, 0x02,       //   Input (Data, Var, Abs)
        0x09, 0x03,       //   Usage (3)
        0x91, 0x02,       //   Output (Data, Var, Abs)
        0xC0,             // End Collection
    });
}

// Vendor page without report IDs; the counts use 2- and 4-byte item data.
QByteArray vendorUnnumbered()
{
    return bytes({
        0x06, 0x00, 0xFF,             // Usage Page (vendor 0xFF00)
        0x09, 0x01,                   // Usage (1)
        0xA1, 0x01,                   // Collection (Application)
        0x75, 0x08,                   //   Report Size (8)
        0x96, 0x40, 0x00,             //   Report Count (64), 2-byte data
        0x09, 0x02,                   //   Usage (2)
        0x81, 0x02,                   //   Input (Data, Var, Abs)
        0x97, 0x20, 0x00, 0x00, 0x00, //   Report Count (32), 4-byte data
        0x09, 0x03,                   //   Usage (3)
        0x91, 0x02,                   //   Output (Data, Var, Abs)
        0xC0,                         // End Collection
    });
}

// The boot-protocol keyboard: modifiers, a reserved byte and six key codes in; five LEDs out.
QByteArray bootKeyboard()
{
    return bytes({
        0x05, 0x01, // Usage Page (Generic Desktop)
        0x09, 0x06, // Usage (Keyboard)
        0xA1, 0x01, // Collection (Application)
        0x05, 0x07, //   Usage Page (Keyboard/Keypad)
        0x19, 0xE0, //   Usage Minimum (Left Control)
        0x29, 0xE7, //   Usage Maximum (Right GUI)
        0x15, 0x00, //   Logical Minimum (0)
        0x25, 0x01, //   Logical Maximum (1)
        0x75, 0x01, //   Report Size (1)
        0x95, 0x08, //   Report Count (8)
        0x81, 0x02, //   Input (Data, Var, Abs): modifier bits
        0x95, 0x01, //   Report Count (1)
        0x75, 0x08, //   Report Size (8)
        0x81, 0x01, //   Input (Const): reserved byte
        0x95, 0x05, //   Report Count (5)
        0x75, 0x01, //   Report Size (1)
        0x05, 0x08, //   Usage Page (LEDs)
        0x19, 0x01, //   Usage Minimum (Num Lock)
        0x29, 0x05, //   Usage Maximum (Kana)
        0x91, 0x02, //   Output (Data, Var, Abs): LED bits
        0x95, 0x01, //   Report Count (1)
        0x75, 0x03, //   Report Size (3)
        0x91, 0x01, //   Output (Const): padding to a byte
        0x95, 0x06, //   Report Count (6)
        0x75, 0x08, //   Report Size (8)
        0x15, 0x00, //   Logical Minimum (0)
        0x25, 0x65, //   Logical Maximum (101)
        0x05, 0x07, //   Usage Page (Keyboard/Keypad)
        0x19, 0x00, //   Usage Minimum (0)
        0x29, 0x65, //   Usage Maximum (101)
        0x81, 0x00, //   Input (Data, Array): six key codes
        0xC0,       // End Collection
    });
}

// A three-button wheel mouse without report IDs: buttons, padding, X, Y, wheel. No output.
QByteArray wheelMouse()
{
    return bytes({
        0x05, 0x01, // Usage Page (Generic Desktop)
        0x09, 0x02, // Usage (Mouse)
        0xA1, 0x01, // Collection (Application)
        0x09, 0x01, //   Usage (Pointer)
        0xA1, 0x00, //   Collection (Physical)
        0x05, 0x09, //     Usage Page (Button)
        0x19, 0x01, //     Usage Minimum (1)
        0x29, 0x03, //     Usage Maximum (3)
        0x15, 0x00, //     Logical Minimum (0)
        0x25, 0x01, //     Logical Maximum (1)
        0x95, 0x03, //     Report Count (3)
        0x75, 0x01, //     Report Size (1)
        0x81, 0x02, //     Input (Data, Var, Abs)
        0x95, 0x01, //     Report Count (1)
        0x75, 0x05, //     Report Size (5)
        0x81, 0x01, //     Input (Const)
        0x05, 0x01, //     Usage Page (Generic Desktop)
        0x09, 0x30, //     Usage (X)
        0x09, 0x31, //     Usage (Y)
        0x09, 0x38, //     Usage (Wheel)
        0x15, 0x81, //     Logical Minimum (-127)
        0x25, 0x7F, //     Logical Maximum (127)
        0x75, 0x08, //     Report Size (8)
        0x95, 0x03, //     Report Count (3)
        0x81, 0x06, //     Input (Data, Var, Rel)
        0xC0,       //   End Collection
        0xC0,       // End Collection
    });
}

// Keyboard keys on ID 1 (8 bytes in, 1 out), media keys on ID 2 (2 bytes in), a vendor channel on
// ID 3 (16 bytes out, and a 255-byte feature report that must not count).
QByteArray compositeNumbered()
{
    return bytes({
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,       // Generic Desktop, Keyboard, Collection
        0x85, 0x01,                               //   Report ID (1)
        0x75, 0x08, 0x95, 0x08, 0x81, 0x02,       //   8 x 8 bits in
        0x75, 0x01, 0x95, 0x08, 0x91, 0x02,       //   8 x 1 bit out
        0xC0,                                     // End Collection
        0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,       // Consumer, Consumer Control, Collection
        0x85, 0x02,                               //   Report ID (2)
        0x75, 0x10, 0x95, 0x01, 0x81, 0x00,       //   1 x 16 bits in
        0xC0,                                     // End Collection
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // vendor page, Usage (1), Collection
        0x85, 0x03,                               //   Report ID (3)
        0x75, 0x08, 0x95, 0x10, 0x91, 0x02,       //   16 x 8 bits out
        0x95, 0xFF, 0xB1, 0x02,                   //   255 x 8 bits feature
        0xC0,                                     // End Collection
    });
}

// Bits add up per report before rounding: 9 + 6 bits in is 2 bytes, not 3.
QByteArray oddBitCounts()
{
    return bytes({
        0x75, 0x01, 0x95, 0x09, 0x81, 0x02, // 9 x 1 bit in
        0x75, 0x03, 0x95, 0x02, 0x81, 0x02, // 2 x 3 bits in
        0x75, 0x03, 0x95, 0x01, 0x91, 0x02, // 1 x 3 bits out
    });
}

// Push/Pop save and restore the report ID, size and count.
QByteArray pushPop()
{
    return bytes({
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // vendor page, Usage (1), Collection
        0x85, 0x01, 0x75, 0x08, 0x95, 0x04,       //   Report ID (1), 4 x 8 bits
        0xA4,                                     //   Push
        0x85, 0x02, 0x75, 0x10, 0x95, 0x0A,       //   Report ID (2), 10 x 16 bits
        0x81, 0x02,                               //   Input: 20 bytes on ID 2
        0xB4,                                     //   Pop: ID 1, 4 x 8 bits again
        0x81, 0x02, 0x81, 0x02,                   //   Input twice: 8 bytes on ID 1
        0x91, 0x02,                               //   Output: 4 bytes on ID 1
        0xC0,                                     // End Collection
    });
}

// A long item whose data would read as "Report Count (255), Input" if it were taken for items.
QByteArray withLongItem()
{
    return bytes({
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // vendor page, Usage (1), Collection
        0x85, 0x01, 0x75, 0x08,                   //   Report ID (1), Report Size (8)
        0xFE, 0x04, 0xF0, 0x95, 0xFF, 0x81, 0x02, //   long item, 4 data bytes
        0x95, 0x40, 0x81, 0x02, 0x91, 0x02,       //   64 bytes in, 64 out
        0xC0,                                     // End Collection
    });
}

// Sizes no real device declares; the lengths must saturate, not wrap around.
QByteArray hugeCounts()
{
    return bytes({
        0x85,
        0x01, // Report ID (1)
        0x77,
        0xFF,
        0xFF,
        0xFF,
        0xFF, // Report Size (4294967295)
        0x97,
        0xFF,
        0xFF,
        0xFF,
        0xFF, // Report Count (4294967295)
        0x81,
        0x02,
        0x81,
        0x02,
        0x81,
        0x02,
    });
}

QList<QByteArray> wellFormedDescriptors()
{
    return {vendorNumbered(), vendorUnnumbered(), bootKeyboard(), wheelMouse(), compositeNumbered(),
            oddBitCounts(),   pushPop(),          withLongItem(), hugeCounts()};
}

} // namespace

class TestReportDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void lengths_data();
    void lengths();
    void damaged_data();
    void damaged();
    void truncationNeverGrowsLengths();
};

void TestReportDescriptor::lengths_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("usesReportIds");

    QTest::newRow("vendor, report ID 1") << vendorNumbered() << 65 << 65 << true;
    QTest::newRow("vendor, no report IDs") << vendorUnnumbered() << 65 << 33 << false;
    QTest::newRow("boot keyboard") << bootKeyboard() << 9 << 2 << false;
    QTest::newRow("mouse, no output") << wheelMouse() << 5 << 0 << false;
    QTest::newRow("largest of several IDs") << compositeNumbered() << 9 << 17 << true;
    QTest::newRow("bits rounded per report") << oddBitCounts() << 3 << 2 << false;
    QTest::newRow("push and pop") << pushPop() << 21 << 5 << true;
    QTest::newRow("long item skipped") << withLongItem() << 65 << 65 << true;
    QTest::newRow("huge counts saturate") << hugeCounts() << 65535 << 0 << true;
}

void TestReportDescriptor::lengths()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(bool, usesReportIds);

    const ReportDescriptorSummary summary = parseReportDescriptor(descriptor);
    QCOMPARE(summary.caps.inputLength, input);
    QCOMPARE(summary.caps.outputLength, output);
    QCOMPARE(summary.usesReportIds, usesReportIds);
    QCOMPARE(reportLengthsFromDescriptor(descriptor).inputLength, input);
}

void TestReportDescriptor::damaged_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");

    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("lone long-item prefix") << bytes({0xFE}) << 0 << 0;
    QTest::newRow("long item longer than the rest")
        << bytes({0x75, 0x08, 0x95, 0x02, 0xFE, 0xC8, 0x00, 0x81, 0x02}) << 0 << 0;
    QTest::newRow("4-byte item cut short") << bytes({0x75, 0x08, 0x97, 0x40, 0x00}) << 0 << 0;
    // Everything up to the damage counts: the input report is whole, the output never came.
    QTest::newRow("cut inside the item after Input") << vendorNumbered().left(23) << 65 << 0;
    QTest::newRow("Pop without Push keeps the state")
        << bytes({0x75, 0x08, 0x95, 0x02, 0xB4, 0xB4, 0x81, 0x00}) << 3 << 0;
}

void TestReportDescriptor::damaged()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, input);
    QFETCH(int, output);

    const HidCaps caps = reportLengthsFromDescriptor(descriptor);
    QCOMPARE(caps.inputLength, input);
    QCOMPARE(caps.outputLength, output);
}

// A prefix holds a subset of the items, so it can never give longer reports than the whole.
// Cutting real and random descriptors at every byte also runs each way an item can end early;
// a build with -fsanitize=address turns any read past the end into a failure here.
void TestReportDescriptor::truncationNeverGrowsLengths()
{
    QList<QByteArray> samples = wellFormedDescriptors();
    QRandomGenerator random(20240611);
    for (int i = 0; i < 300; ++i) {
        QByteArray garbage(random.bounded(1, 48), '\0');
        for (char &c : garbage)
            c = char(random.bounded(256));
        samples.append(garbage);
    }

    for (const QByteArray &sample : std::as_const(samples)) {
        const HidCaps whole = reportLengthsFromDescriptor(sample);
        for (qsizetype n = 0; n < sample.size(); ++n) {
            // A copy, so the bytes after the cut are really gone.
            const QByteArray prefix(sample.constData(), n);
            const HidCaps part = reportLengthsFromDescriptor(prefix);
            QVERIFY2(part.inputLength <= whole.inputLength &&
                         part.outputLength <= whole.outputLength,
                     qPrintable(sample.toHex(' ') + " cut at " + QString::number(n)));
        }
    }
}

QTEST_APPLESS_MAIN(TestReportDescriptor)
#include "tst_reportdescriptor.moc"
