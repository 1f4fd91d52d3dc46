// Report building and reply decoding, file kinds, name decoding, 8-bit text.
#include "files/AnsiText.h"
#include "files/FileKinds.h"
#include "files/FileText.h"
#include "files/KindWords.h"
#include "files/ProductNames.h"
#include "sim/TesterWire.h"
#include "tester/ReportProtocol.h"

#include <QTest>

using namespace ReportProtocol;

namespace {

// Puts the values at the front and leaves zeros behind them: bytes({1, 2, 255}, 8) is 01 02 FF and
// five zeros. There must be no more values than length, as the index is not checked here.
QByteArray bytes(std::initializer_list<int> values, int length)
{
    QByteArray result(length, '\0');
    int i = 0;
    for (int v : values)
        result[i++] = char(v);
    return result;
}

// A reply report: byte 0, then `text` from `start`, zeros to `length`.
QByteArray reply(int byte0, const QByteArray &text, int length, int start = -1)
{
    // Without an explicit start the text goes where the decoder looks for it: byte 2 after a first
    // byte of 2 or 16, else byte 1. A row passes its own start to put text where it is not read.
    if (start < 0)
        start = (byte0 == 2 || byte0 == 16) ? 2 : 1;
    QByteArray result(length, '\0');
    result[0] = char(byte0);
    // As many bytes are replaced as are put in, so the report keeps its length. Text too long for
    // the room is cut: with length 16 and start 2, at most 14 bytes go in.
    result.replace(start, qMin<qsizetype>(text.size(), length - start), text.left(length - start));
    return result;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name without the ending, which then runs once per row, so the two must be
// renamed together.
class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requestReport_data();
    void requestReport();
    void writeReportLayout();
    void writeReportRefusesOverflow();
    void replyText_data();
    void replyText();
    void slotCountByte();
    void kindTest_data();
    void kindTest();
    void kindOrderDecidesTheFirstMatch();
    void kindTable_data();
    void kindTable();
    void fileText_data();
    void fileText();
    void defaultSaveName_data();
    void defaultSaveName();
    void decodeProductName_data();
    void decodeProductName();
    void everyEscapeDecodes_data();
    void everyEscapeDecodes();
    void otherEscapesShowTheBox();
    void ansiTextRoundTripsEveryByte();
};

void TestProtocol::requestReport_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("name of slot 0") << 8 << 18 << 0 << bytes({1, 18, 0}, 8);
    // The argument is one byte on the wire, and -1 cut to 8 bits is 0xFF.
    QTest::newRow("slot -1 goes out as 255") << 8 << 2 << -1 << bytes({1, 2, 255}, 8);
    // 0x1234 loses its high byte 0x12 without an error; a caller that needs a larger value gets no
    // warning from the report.
    QTest::newRow("only the low 8 bits") << 5 << 33 << 0x1234 << bytes({1, 33, 0x34}, 5);
    QTest::newRow("key read, long report") << 65 << 7 << 0 << bytes({1, 7, 0}, 65);
}

void TestProtocol::requestReport()
{
    QFETCH(int, length);
    QFETCH(int, code);
    QFETCH(int, argument);
    QFETCH(QByteArray, expected);
    // The qualified name is needed: inside the class, the plain name finds this test slot and not
    // the function under test. The same goes for the other slots named after what they test.
    QCOMPARE(ReportProtocol::requestReport(length, quint8(code), argument), expected);
}

// The text is 6 bytes long. A product's text starts at byte 2 after a zero byte, the other kinds'
// text at byte 1, so in a report of 10 bytes two zeros remain for the product and three for the
// language file.
void TestProtocol::writeReportLayout()
{
    const QByteArray text("P\r\nx\r\n");
    QCOMPARE(*writeReport(10, FileKind::Product, text),
             QByteArray("\x02\x00P\r\nx\r\n\x00\x00", 10));
    QCOMPARE(*writeReport(10, FileKind::Language, text),
             QByteArray("\x05P\r\nx\r\n\x00\x00\x00", 10));
    // Exactly full: no zero after the text.
    QCOMPARE(*writeReport(8, FileKind::Product, text), QByteArray("\x02\x00P\r\nx\r\n", 8));
    // One byte less than the full product report above, because the key's text starts a byte
    // earlier: 1 + 6 = 7.
    QCOMPARE(*writeReport(7, FileKind::Key, text), QByteArray("\x07P\r\nx\r\n", 7));
    // The capacity is the report length less the text's start: 4097 - 2 for a product, 4097 - 1
    // for the others.
    QCOMPARE(writeCapacity(4097, FileKind::Product), 4095);
    QCOMPARE(writeCapacity(4097, FileKind::Normalization), 4096);
}

// A text that does not fit gives no report at all rather than a cut one, so the caller must check
// the result before using it.
void TestProtocol::writeReportRefusesOverflow()
{
    const QByteArray text("P\r\nx\r\n");
    // One byte short in both cases: the product needs 2 + 6 = 8 bytes, the language file 1 + 6 =
    // 7.
    QVERIFY(!writeReport(7, FileKind::Product, text));
    QVERIFY(!writeReport(6, FileKind::Language, text));
    // There is room for one byte here, so it is the empty text that is refused, not its length.
    QVERIFY(!writeReport(2, FileKind::Language, QByteArray()));
    // No report carries a kind the tester never takes.
    QVERIFY(!writeReport(65, FileKind::Calibration, text));
}

// The rows pin down both ends of the text: where it starts for a given byte 0, and that its last
// two characters are dropped as the closing CR LF.
void TestProtocol::replyText_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("expected");
    const int n = 16;
    QTest::newRow("text from byte 1, closing CR LF dropped")
        << reply(1, "K\r\nA1\r\n", n) << QStringLiteral("K\r\nA1");
    // The text is placed at byte 1 on purpose. Reading starts at byte 2, so the "A" is passed over
    // and "BC" is left once CR LF is dropped.
    QTest::newRow("byte 0 = 2: text from byte 2, byte 1 not examined")
        << reply(2, "ABC\r\n", n, 1) << QStringLiteral("BC");
    QTest::newRow("byte 0 = 16 starts at byte 2") << reply(16, "xy\r\n", n) << QStringLiteral("xy");
    // The 14 letters fill bytes 2 to 15, but reading stops at byte 13. That gives 12 characters,
    // and the last two go as if they were CR LF, whatever they are, so 10 remain.
    QTest::newRow("byte 0 = 16, text to the end: bytes 2 to n-3")
        << reply(16, QByteArray(14, 'a'), n) << QString(12 - 2, QLatin1Char('a'));
    // The 15 letters fill bytes 1 to 15 and reading stops at byte 14: 14 characters, less the two
    // at the end, leave 12.
    QTest::newRow("byte 0 = 1, text to the end: bytes 1 to n-2")
        << reply(1, QByteArray(15, 'b'), n) << QString(14 - 2, QLatin1Char('b'));
    // The literal is split after each hex escape, because the letters c and d are hex digits and
    // would otherwise be taken into the escape.
    QTest::newRow("tab, 0x80 and 0xE9 dropped") << reply(1,
                                                         "a\tb\x80"
                                                         "c\xE9"
                                                         "d\r\n",
                                                         n)
                                                << QStringLiteral("abcd");
    // The length 9 is given because the zero inside would otherwise end the literal, and the "zz"
    // after it would not be tested.
    QTest::newRow("NUL ends the text")
        << reply(1, QByteArray("ab\r\n\0zz\r\n", 9), n) << QStringLiteral("ab");
    // Shorter than the two characters to drop: the result is empty, not an error.
    QTest::newRow("one character") << reply(1, "Q", n) << QString();
    QTest::newRow("empty") << reply(1, "", n) << QString();
    QTest::newRow("all zeros") << QByteArray(n, '\0') << QString();
}

void TestProtocol::replyText()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, expected);
    QCOMPARE(ReportProtocol::replyText(report), expected);
}

// The count is in byte 2 of the reply, and the caller chooses how to read it. The two readings
// agree up to 0x7F and part from 0x80 on.
void TestProtocol::slotCountByte()
{
    using enum SlotCountByte;
    // The columns are qint16 because no 8-bit type holds both -128 and 255.
    const QList<std::tuple<int, qint16, qint16>> bytesAsSignedAndUnsigned{
        {10, 10, 10}, {0x7F, 127, 127}, {0x80, -128, 128}, {0xFF, -1, 255}};
    for (const auto &[byte, asSigned, asUnsigned] : bytesAsSignedAndUnsigned) {
        QCOMPARE(slotCount(bytes({1, 0, byte}, 8), Signed), asSigned);
        QCOMPARE(slotCount(bytes({1, 0, byte}, 8), Unsigned), asUnsigned);
    }
}

// The first line must be exactly one known capital letter; nothing is trimmed, folded to capitals
// or matched by its beginning.
void TestProtocol::kindTest_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind"); // -1: no kind
    QTest::newRow("P") << "P" << int(FileKind::Product);
    QTest::newRow("C") << "C" << int(FileKind::Calibration);
    QTest::newRow("D") << "D" << int(FileKind::Diagnostic);
    QTest::newRow("L") << "L" << int(FileKind::Language);
    QTest::newRow("N") << "N" << int(FileKind::Normalization);
    QTest::newRow("K") << "K" << int(FileKind::Key);
    QTest::newRow("lower case") << "p" << -1;
    QTest::newRow("letter and blank") << "P " << -1;
    QTest::newRow("word") << "Product" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("other capital") << "X" << -1;
}

void TestProtocol::kindTest()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    // The result is optional, so the check below turns "no kind" into -1, a value the table can
    // hold in its int column.
    const auto found = kindOf(line, AllKindsOrder);
    QCOMPARE(found ? int(*found) : -1, kind);
}

// The order passed in also limits the answer: a kind that is not in it is not found, even when its
// letter is valid.
void TestProtocol::kindOrderDecidesTheFirstMatch()
{
    // An order without calibration and diagnostic files finds neither.
    constexpr std::array<FileKind, 4> sendOrder{FileKind::Product, FileKind::Language,
                                                FileKind::Normalization, FileKind::Key};
    QVERIFY(!kindOf(QStringLiteral("C"), sendOrder));
    QVERIFY(!kindOf(QStringLiteral("D"), sendOrder));
    QCOMPARE(*kindOf(QStringLiteral("K"), sendOrder), FileKind::Key);
    // Called without an order, the same letter that sendOrder leaves out is found.
    QCOMPARE(*kindOf(QStringLiteral("C")), FileKind::Calibration);
}

// The enums are stored as int so that the columns need no meta-type of their own; kindTable()
// casts the kind back.
void TestProtocol::kindTable_data()
{
    // Each kind's facts written out here, and its codes as the tester's own
    // statement (sim/TesterWire.h) gives them, apart from the product's tables.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("read");  // the tester's request code
    QTest::addColumn<int>("write"); // the tester's write code; 0: it never takes one
    // Where the text starts in the write report. For a row with write code 0 the value is not
    // compared, as there is no report to look into.
    QTest::addColumn<int>("textStart");
    QTest::addColumn<int>("send");
    QTest::addColumn<bool>("inSlots");
    QTest::addColumn<bool>("perTester");
    QTest::addColumn<bool>("engineeringRead");
    using W = TesterWire::Request;
    // The only row with a text start of 2 and with inSlots true, so it alone expects the slot in
    // its read request.
    QTest::newRow("product") << int(FileKind::Product) << "P"
                             << "product" << int(W::ReadProduct) << int(TesterWire::WriteProduct)
                             << 2 << int(SendRule::Always) << true << false << false;
    QTest::newRow("calibration") << int(FileKind::Calibration) << "C"
                                 << "calibration" << int(W::ReadCalibration) << 0 << 1
                                 << int(SendRule::Never) << false << false << false;
    QTest::newRow("diagnostic") << int(FileKind::Diagnostic) << "D"
                                << "diagnostic" << int(W::ReadDiagnostic) << 0 << 1
                                << int(SendRule::Never) << false << false << false;
    QTest::newRow("language") << int(FileKind::Language) << "L"
                              << "language" << int(W::ReadLanguage)
                              << int(TesterWire::WriteLanguage) << 1 << int(SendRule::Always)
                              << false << false << false;
    // Belongs to one tester but not to a slot, so its read request carries 0 as argument.
    QTest::newRow("normalization")
        << int(FileKind::Normalization) << "N"
        << "normalization" << int(W::ReadNormalization) << int(TesterWire::WriteNormalization) << 1
        << int(SendRule::EngineeringOnly) << false << true << false;
    QTest::newRow("key") << int(FileKind::Key) << "K"
                         << "key" << int(W::ReadKey) << int(TesterWire::WriteKey) << 1
                         << int(SendRule::EngineeringOnly) << false << true << true;
}

// Checks one row through each function that knows about kinds. A kind added to FileKind needs a
// row in kindTable_data() too, since nothing here notices one that is missing.
void TestProtocol::kindTable()
{
    QFETCH(int, kind);
    QFETCH(QString, letter);
    QFETCH(QString, word);
    QFETCH(int, read);
    QFETCH(int, write);
    QFETCH(int, textStart);
    QFETCH(int, send);
    QFETCH(bool, inSlots);
    QFETCH(bool, perTester);
    QFETCH(bool, engineeringRead);
    const auto k = FileKind(kind);
    const FileKindInfo &info = fileKindInfo(k);
    QCOMPARE(info.kind, k);
    QCOMPARE(kindOf(letter), std::optional<FileKind>(k));
    QCOMPARE(kindWord(k), word);
    QCOMPARE(kindFromWord(word), std::optional<FileKind>(k));
    QCOMPARE(int(sendRule(k)), send);
    QCOMPARE(info.inSlots, inSlots);
    QCOMPARE(info.perTester, perTester);
    QCOMPARE(info.engineeringRead, engineeringRead);

    // On the wire: the read request, with the slot only for a file in slots.
    QCOMPARE(int(readRequest(k)), read);
    // Slot 4 is asked for each time: the product keeps it, and for the other kinds it must become
    // 0 rather than reach the tester.
    QCOMPARE(readArgument(k, 4), inSlots ? 4 : 0);
    // The two sides are built by separate code, the product's and the simulated tester's, so a
    // wrong layout in one of them shows as a difference.
    QCOMPARE(ReportProtocol::requestReport(8, readRequest(k), readArgument(k, 4)),
             TesterWire::request(8, quint8(read), inSlots ? 4 : 0));
    // The write report: its code in byte 0 and the text from its start.
    QCOMPARE(int(writeCode(k)), write);
    // The kind's own letter comes first, as in a real file. The 6 bytes fit a report of 16 for any
    // kind, so a missing report can only mean a kind that is not written.
    const QByteArray text = letter.toLatin1() + "\r\nx\r\n";
    const auto report = writeReport(16, k, text);
    // No report exactly when the table's write code is 0; this also guards the access to the
    // report below.
    QCOMPARE(report.has_value(), write != 0);
    if (report) {
        // The cast to quint8 comes first because char may be signed, and a code above 127 would
        // then compare as negative.
        QCOMPARE(int(quint8(report->at(0))), write);
        QCOMPARE(report->mid(textStart, text.size()), text);
        QCOMPARE(writeCapacity(16, k), 16 - textStart);
        // Every kind the tester takes is written with its own read code.
        QCOMPARE(write, read);
    }
}

// The bytes column is what the file becomes once read, not what was put in: each line end is CR LF
// and the last line has one too.
void TestProtocol::fileText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("kind"); // -1: no kind
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("nameLine");
    // A product's name is in its third line, a language file's in its second; the other kinds give
    // an empty name line.
    const QByteArray wheat("P\r\n1\r\nWheat 14\r\n");
    QTest::newRow("product") << wheat << QStringList{"P", "1", "Wheat 14"} << int(FileKind::Product)
                             << wheat << "Wheat 14";
    QTest::newRow("LF line ends become CR LF")
        << QByteArray("L\nDeutsch\n") << QStringList{"L", "Deutsch"} << int(FileKind::Language)
        << QByteArray("L\r\nDeutsch\r\n") << "Deutsch";
    QTest::newRow("a lone CR ends a line")
        << QByteArray("C\rx\r\n") << QStringList{"C", "x"} << int(FileKind::Calibration)
        << QByteArray("C\r\nx\r\n") << "";
    QTest::newRow("no closing line break")
        << QByteArray("N\r\n7") << QStringList{"N", "7"} << int(FileKind::Normalization)
        << QByteArray("N\r\n7\r\n") << "";
    // One line break at the end closes the last line and adds none. The second one here stands for
    // a line of its own, which must not get lost.
    QTest::newRow("an empty last line stays")
        << QByteArray("K\r\nA\r\n\r\n") << QStringList{"K", "A", ""} << int(FileKind::Key)
        << QByteArray("K\r\nA\r\n\r\n") << "";
    QTest::newRow("product without its name line")
        << QByteArray("P\r\n1\r\n") << QStringList{"P", "1"} << int(FileKind::Product)
        << QByteArray("P\r\n1\r\n") << "";
    // Byte 0xE7 is one character in the lines and one byte again in the output. The literal is
    // split because the "a" that follows is a hex digit.
    QTest::newRow("8-bit name line")
        << QByteArray("L\r\nFran\xE7"
                      "ais\r\n")
        << QStringList{"L", QString::fromUtf8("Fran\u00E7ais")} << int(FileKind::Language)
        << QByteArray("L\r\nFran\xE7"
                      "ais\r\n")
        << QString::fromUtf8("Fran\u00E7ais");
    // The first line begins with "P" but is more than the letter, so there is no kind. Without a
    // kind the third line is not taken for a name.
    QTest::newRow("no kind") << QByteArray("Pea\r\n1\r\nWheat 14\r\n")
                             << QStringList{"Pea", "1", "Wheat 14"} << -1
                             << QByteArray("Pea\r\n1\r\nWheat 14\r\n") << "";
    // Empty input gives no lines, not a single empty one, and no line break is added to it.
    QTest::newRow("empty") << QByteArray() << QStringList{} << -1 << QByteArray() << "";
}

void TestProtocol::fileText()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, lines);
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, nameLine);
    const FileText file = FileText::fromBytes(input);
    QCOMPARE(file.lines, lines);
    QCOMPARE(file.kind ? int(*file.kind) : -1, kind);
    QCOMPARE(file.bytes, bytes);
    QCOMPARE(file.nameLine(), nameLine);
    // The viewer's lines give the same file.
    const FileText again = FileText::fromLines(file.lines);
    QCOMPARE(again.bytes, file.bytes);
    QCOMPARE(again.kind, file.kind);
}

// Product and language files propose the name line up to and including its first blank, and
// nothing when it has none. The other kinds have a fixed file name.
void TestProtocol::defaultSaveName_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("name");
    QTest::newRow("product: word blank number") << QStringList{"P", "1", "Wheat 14"} << "Wheat ";
    QTest::newRow("product: single word") << QStringList{"P", "1", "Wheat"} << "";
    // The cut is at the first of the two blanks, so just one is kept.
    QTest::newRow("product: two blanks") << QStringList{"P", "1", "Durum  Wheat"} << "Durum ";
    QTest::newRow("product: line missing") << QStringList{"P"} << "";
    QTest::newRow("language: two words") << QStringList{"L", "English UK"} << "English ";
    QTest::newRow("language: one word") << QStringList{"L", "English"} << "";
    QTest::newRow("calibration") << QStringList{"C", "x y"} << "Calibration.txt";
    QTest::newRow("diagnostic") << QStringList{"D"} << "Diagnostic.txt";
    QTest::newRow("normalization") << QStringList{"N"} << "Normalization.txt";
    // The blank in the second line plays no part here, as a key file's name does not come from its
    // text.
    QTest::newRow("key") << QStringList{"K", "A 1"} << "Key.txt";
    QTest::newRow("no kind") << QStringList{"Pea", "1", "Wheat 14"} << "";
    QTest::newRow("empty viewer") << QStringList{} << "";
}

void TestProtocol::defaultSaveName()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, name);
    // value() gives an empty string for a line past the end, so a product without its third line
    // ends up with an empty name instead of an index out of range.
    QCOMPARE(::defaultSaveName([&](int i) { return lines.value(i); }), name);
}

// "$" and the character after it form one code, which gives one letter, or the box U+2610 if the
// code is unknown. The escape column is true as soon as a "$" occurs, known code or not.
void TestProtocol::decodeProductName_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("escape");
    const QChar box(0x2610);
    QTest::newRow("plain") << "Wheat 14"
                           << "Wheat 14" << false;
    // A code takes one character only: "$A" becomes the Delta and the "1" stays as it is.
    QTest::newRow("Abc $A1") << "Abc $A1" << QString("Abc ") + QChar(0x0394) + "1" << true;
    QTest::newRow("$a: no escape") << "$a" << QString(box) << true;
    // There is no character left to use up, so the "$" alone gives the box and decoding ends
    // there.
    QTest::newRow("$ last") << "Oats$" << QString("Oats") + box << true;
    QTest::newRow("$ alone") << "$" << QString(box) << true;
    // The second "$" is used up as the first one's code and does not start a new one, so the "A"
    // stays a plain letter and is not turned into a Delta.
    QTest::newRow("$$A") << "$$A" << QString(box) + "A" << true;
    // The codes go on past "Z" with the next two characters in ASCII, "[" and the backslash, which
    // C++ writes doubled.
    QTest::newRow("$[ and $\\") << "$[$\\" << QString(QChar(0x042B)) + QChar(0x0424) << true;
    QTest::newRow("$] is past the table") << "$]x" << QString(box) + "x" << true;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestProtocol::decodeProductName()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(bool, escape);
    const DecodedProductName decoded = ::decodeProductName(line);
    QCOMPARE(decoded.name, name);
    QCOMPARE(decoded.hadEscape, escape);
}

void TestProtocol::everyEscapeDecodes_data()
{
    // Written out here rather than taken from the decoder's table, so a swapped
    // or mistyped pair there shows.
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("letter");
    // The codes run without a gap from "A" to the backslash, 28 in all. otherEscapesShowTheBox()
    // skips this same range, so a change to the range concerns both tests.
    const std::pair<const char *, int> pairs[] = {
        {"$A", 0x0394}, {"$B", 0x0398}, {"$C", 0x039B},  {"$D", 0x039E}, {"$E", 0x03A3},
        {"$F", 0x03A8}, {"$G", 0x03A9}, {"$H", 0x0401},  {"$I", 0x042A}, {"$J", 0x0413},
        {"$K", 0x0417}, {"$L", 0x0411}, {"$M", 0x042C},  {"$N", 0x042E}, {"$O", 0x041F},
        {"$P", 0x042F}, {"$Q", 0x0428}, {"$R", 0x0429},  {"$S", 0x0426}, {"$T", 0x0419},
        {"$U", 0x0414}, {"$V", 0x0416}, {"$W", 0x042D},  {"$X", 0x0427}, {"$Y", 0x0418},
        {"$Z", 0x041B}, {"$[", 0x042B}, {"$\\", 0x0424},
    };
    // The code serves as the row's name, so a failure names the pair that is wrong.
    for (const auto &[code, letter] : pairs)
        QTest::newRow(code) << QString::fromLatin1(code) << letter;
}

void TestProtocol::everyEscapeDecodes()
{
    QFETCH(QString, code);
    QFETCH(int, letter);
    // Between other characters, so a code that eats too much or too little shows too.
    const DecodedProductName decoded = ::decodeProductName("a" + code + "b");
    QCOMPARE(decoded.name, QString("a") + QChar(letter) + "b");
    QVERIFY(decoded.hadEscape);
}

void TestProtocol::otherEscapesShowTheBox()
{
    // Every other character the tester sends after "$" gives the box, and is used up.
    for (int c = 0x20; c <= 0x7F; ++c) {
        // Leaves out the 28 codes that have a letter; the remaining 68 of the 96 characters are
        // checked, "$" itself among them.
        if (c >= 'A' && c <= '\\')
            continue;
        const QString line = QString("$") + QChar(c) + "x";
        // The "x" right after the box shows that the unknown character is gone and that nothing
        // beyond it was taken.
        QCOMPARE(::decodeProductName(line).name, QString(QChar(0x2610)) + "x");
    }
}

void TestProtocol::ansiTextRoundTripsEveryByte()
{
    QByteArray all;
    // Starts at 1, so zero is not covered, and byte b sits at index b - 1, which is why the checks
    // below subtract 1.
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = ansiToText(all);
    QCOMPARE(text.size(), all.size());
    // Each byte must come back as itself, also one to which the code page gives no character;
    // otherwise reading and saving a file would change it.
    QCOMPARE(textToAnsi(text), all);
    QCOMPARE(text.at(0x80 - 1), QChar(0x20AC)); // the euro sign, as Windows shows it
    QCOMPARE(text.at(0xE9 - 1), QChar(0x00E9));
    // The way back is not complete: a character outside the 8-bit set becomes "?". A Greek letter
    // from decodeProductName() therefore cannot be turned into bytes again.
    QCOMPARE(textToAnsi(QString(QChar(0x0394))), QByteArray("?"));
}

// No application object is made, as these tests only call functions on values. A test that needs
// an event loop would need another of Qt Test's main macros.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
