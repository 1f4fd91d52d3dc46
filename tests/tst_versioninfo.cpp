/*
 * Builds version blocks in memory, wraps them in ELF files on disk and reads them back through the
 * three Windows-style version calls. A block goes from VersionInfo::buildBlock() through toBytes()
 * and makeElf() into a temporary file, whose path a Loaded object turns into a buffer that can be
 * queried. A query needs a successful read first, since it works on that buffer alone. The
 * malformed-block table damages the block before it is wrapped, while the program-file table
 * damages the finished ELF file, which keeps failures of the two parsing stages apart.
 */
#include "ElfFixture.h"
#include "app/VersionInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>

using Mutation = std::function<void(QByteArray &)>;
// Lets a function be a column of a test table: addColumn() and QFETCH need the type known to Qt's
// metatype system.
Q_DECLARE_METATYPE(Mutation)

// The version block of a program file, read the way the About box reads it.
class Loaded
{
public:
    // Follows the order the calls need: ask for the size, allocate that much, then read. When the
    // size is 0 the buffer stays empty and read stays false, so callers check read before they
    // query.
    explicit Loaded(const QString &path) : name(QFile::encodeName(path))
    {
        size = GetFileVersionInfoSizeA(name.constData());
        if (size == 0)
            return;
        // Filled with a non-zero byte so that a part the read leaves unwritten cannot pass for a
        // terminator or an empty field.
        buffer.assign(size, 0xCC);
        read = GetFileVersionInfoA(name.constData(), 0, size, buffer.data());
    }

    // The text at `subBlock`, or a null QString when the query fails.
    QString text(const char *subBlock)
    {
        void *value = nullptr;
        unsigned length = 0;
        if (!VerQueryValueA(buffer.data(), subBlock, &value, &length))
            return QString();
        const auto *text = static_cast<const char *>(value);
        // The length counts the terminating NUL, which must be there.
        if (length == 0 || std::strlen(text) + 1 != length)
            return QStringLiteral("<bad length %1>").arg(length);
        return QString::fromUtf8(text);
    }

    // Gives the value as raw bytes, for binary values that text() would cut at the first zero
    // byte. The bytes are copied, so they stay valid after the buffer is gone.
    bool query(const char *subBlock, QByteArray *bytes = nullptr)
    {
        void *value = nullptr;
        unsigned length = 0;
        if (!VerQueryValueA(buffer.data(), subBlock, &value, &length))
            return false;
        if (bytes)
            *bytes = QByteArray(static_cast<const char *>(value), length);
        return true;
    }

    // Kept in encoded form because tests call the read functions again on the same file.
    QByteArray name;
    std::uint32_t size = 0;
    bool read = false;
    std::vector<std::uint8_t> buffer;
};

// Where the node with `key` starts in a block (keys are unique in our blocks).
static qsizetype nodeAt(const QByteArray &block, const char16_t *key)
{
    // length() counts UTF-16 units of two bytes each, so "ProductName" with its 11 letters is
    // searched for as 22 bytes.
    const QByteArray utf16(reinterpret_cast<const char *>(key),
                           qsizetype(std::char_traits<char16_t>::length(key) * 2));
    const qsizetype at = block.indexOf(utf16);
    // Three 16-bit words come before a node's key: the node length at offset 0, the value length
    // at 2 and the type at 4. That makes the node start 6 bytes before its key.
    Q_ASSERT(at >= 6);
    return at - 6;
}

// Overwrites two bytes in place, low byte first as the block stores its words: 0xF000 becomes 00
// F0. The block keeps its size, so only the claimed length changes.
static void setWord(QByteArray &block, qsizetype at, quint16 value)
{
    block[at] = char(value & 0xFF);
    block[at + 1] = char(value >> 8);
}

class TestVersionInfo : public QObject
{
    Q_OBJECT

private:
    QString write(const QByteArray &bytes) { return m_files.write(bytes); }

    // Lives as long as the test object, so a file is still there when a test reads it a second
    // time.
    TempFiles m_files;

private slots:
    void allFiveValues()
    {
        const QByteArray block = toBytes(VersionInfo::buildBlock(fiveValues()));
        // The first word of a block is its own total length, which limits a block to 65535 bytes.
        QCOMPARE(quint16(uchar(block[0]) | uchar(block[1]) << 8), block.size());
        Loaded info(write(makeElf(block)));
        QVERIFY(info.size >= std::uint32_t(block.size()));
        QVERIFY(info.read);

        QByteArray translation;
        QVERIFY(info.query("\\VarFileInfo\\Translation", &translation));
        // The table stores the pair as two little-endian words, so 0x0409 and 0x04E4 appear as 09
        // 04 E4 04. The string table's name writes the same pair as plain hex digits, 040904E4,
        // and the two must agree for a caller to get from one to the other.
        QCOMPARE(translation, QByteArray::fromHex("0904E404"));
        QCOMPARE(QString::fromStdString(VersionInfo::stringTableName({0x0409, 0x04E4})),
                 QStringLiteral("040904E4"));

        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\ProductName"), u"KVL USB Utility");
        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\FileVersion"), u"2.5.1");
        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\LegalCopyright"), u"\u00A9 2026");
        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\CompanyName"), u"Test Company");
        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\Comments"),
                 QString::fromUtf8("Drops \U0001F4A7 and \u00FC"));
        // Earlier answers stay intact while later texts are converted.
        void *first = nullptr;
        unsigned length = 0;
        QVERIFY(VerQueryValueA(info.buffer.data(), "\\StringFileInfo\\040904E4\\ProductName",
                               &first, &length));
        info.text("\\StringFileInfo\\040904E4\\FileVersion");
        info.text("\\StringFileInfo\\040904E4\\Comments");
        // Would fail if the queries shared one conversion area, because two more texts have been
        // fetched since this pointer was handed out.
        QCOMPARE(static_cast<const char *>(first), "KVL USB Utility");

        // Case is ignored at each level of the path, not just in the last name.
        QCOMPARE(info.text("\\stringfileinfo\\040904e4\\productNAME"), u"KVL USB Utility");
        // A missing name in an existing table and a missing table both end as a failed query, not
        // as an empty text.
        QVERIFY(info.text("\\StringFileInfo\\040904E4\\InternalName").isNull());
        QVERIFY(info.text("\\StringFileInfo\\040704B0\\FileVersion").isNull());

        QByteArray fixed;
        QVERIFY(info.query("\\", &fixed));
        QCOMPARE(fixed.size(), 52);
        // The last eight bytes are the file version as little-endian words with the more
        // significant word second: 0500 0200 is 2.5 and 0000 0100 is 1.0, in line with the text
        // 2.5.1.
        QCOMPARE(fixed.left(16).toHex(), QByteArray("bd04effe00000100"
                                                    "0500020000000100"));

        // A buffer one byte too small makes the read fail; it does not deliver a shortened block.
        std::vector<std::uint8_t> small(info.size - 1);
        QVERIFY(!GetFileVersionInfoA(info.name.constData(), 0, info.size - 1, small.data()));
        QVERIFY(!GetFileVersionInfoA(info.name.constData(), 0, info.size, nullptr));
    }

    void withoutComments()
    {
        VersionInfo::Resource resource = fiveValues();
        // Comments is the last of the five strings, so this removes it and leaves the others as
        // they were.
        resource.strings.pop_back();
        Loaded info(write(makeElf(toBytes(VersionInfo::buildBlock(resource)))));
        QVERIFY(info.read);
        QVERIFY(info.text("\\StringFileInfo\\040904E4\\Comments").isNull());
        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\CompanyName"), u"Test Company");
    }

    void withoutTranslationTable()
    {
        VersionInfo::Resource resource = fiveValues();
        resource.withTranslationTable = false;
        const QByteArray block = toBytes(VersionInfo::buildBlock(resource));
        // The explicit length is needed because the literal contains zero bytes: without it the
        // search text would end after the T. Five letters and the four zeros between them make 9.
        QVERIFY(!block.contains(QByteArray("T\0r\0a\0n\0s", 9)));
        Loaded info(write(makeElf(block)));
        QVERIFY(info.read);
        QVERIFY(!info.query("\\VarFileInfo\\Translation"));
        QCOMPARE(info.text("\\StringFileInfo\\040904E4\\FileVersion"), u"2.5.1");
    }

    void textTooLongForABlock()
    {
        VersionInfo::Resource resource = fiveValues();
        // The 40001 characters need 80002 bytes, more than the 16-bit length of a block can
        // express, so the builder has to cut the text.
        resource.strings[4].text = std::string(40000, 'x') + "\u00FC"; // 80 KB in UTF-16
        const QByteArray block = toBytes(VersionInfo::buildBlock(resource));
        QVERIFY(block.size() <= 0xFFFF);
        Loaded info(write(makeElf(block)));
        QVERIFY(info.read);
        const QString comments = info.text("\\StringFileInfo\\040904E4\\Comments");
        // At two bytes each, fewer than 32768 characters fit in a block. More than 30000 left
        // shows that the text was cut to about what fits and not dropped.
        QVERIFY(comments.size() > 30000);
        QVERIFY(comments.startsWith(QLatin1String("xxxx")));
        QByteArray translation;
        // The cut must also leave room for the translation table, which shares the same limit.
        QVERIFY(info.query("\\VarFileInfo\\Translation", &translation));
        QCOMPARE(translation, QByteArray::fromHex("0904E404"));
    }

    // A block that does not hold together is a failed read or a failed query.
    void malformedBlocks_data()
    {
        // Each row changes a valid block in place before it is wrapped. Damage at the root fails
        // the read, so those rows list no queries; damage further in leaves the read working and
        // fails only the queries that pass through it.
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<bool>("readOk");
        QTest::addColumn<QStringList>("failing");    // queries that must fail
        QTest::addColumn<QStringList>("succeeding"); // queries that must still answer

        const QString fileVersion = QStringLiteral("\\StringFileInfo\\040904E4\\FileVersion");
        const QString product = QStringLiteral("\\StringFileInfo\\040904E4\\ProductName");
        const QString company = QStringLiteral("\\StringFileInfo\\040904E4\\CompanyName");
        const QString translation = QStringLiteral("\\VarFileInfo\\Translation");

        QTest::newRow("truncated") << Mutation([](QByteArray &b) { b.chop(b.size() / 3); }) << false
                                   << QStringList() << QStringList();
        // Three bytes are less than the 6-byte node header, so not even the root's key can be
        // looked at.
        QTest::newRow("cut to its first bytes") << Mutation([](QByteArray &b) { b.truncate(3); })
                                                << false << QStringList() << QStringList();
        QTest::newRow("root longer than section")
            << Mutation([](QByteArray &b) { setWord(b, 0, quint16(b.size() + 8)); }) << false
            << QStringList() << QStringList();
        QTest::newRow("root shorter than its header")
            << Mutation([](QByteArray &b) { setWord(b, 0, 4); }) << false << QStringList()
            << QStringList();
        // Offset 6 is the first byte of the root's key, right after its three header words.
        QTest::newRow("wrong root key") << Mutation([](QByteArray &b) { b[6] = 'X'; }) << false
                                        << QStringList() << QStringList();
        // The string table claims more than its parent holds, which blocks each text under it. The
        // translation lies in the other branch and still answers.
        QTest::newRow("string table past its parent")
            << Mutation([](QByteArray &b) { setWord(b, nodeAt(b, u"040904E4"), 0xF000); }) << true
            << QStringList{fileVersion, company} << QStringList{translation};
        // Only the value length, 2 bytes into the node, is wrong. The node's own length is intact,
        // so the walk can step over it to its neighbours.
        QTest::newRow("value past its node")
            << Mutation([](QByteArray &b) { setWord(b, nodeAt(b, u"ProductName") + 2, 0x4000); })
            << true << QStringList{product} << QStringList{fileVersion, company, translation};
        // A length of 10 leaves 4 bytes after the header, room for "Co" in UTF-16, so the key runs
        // out of its node before its terminator.
        QTest::newRow("key past its node")
            << Mutation([](QByteArray &b) { setWord(b, nodeAt(b, u"CompanyName"), 10); }) << true
            << QStringList{company} << QStringList{fileVersion, product};
    }

    void malformedBlocks()
    {
        QFETCH(Mutation, mutate);
        QFETCH(bool, readOk);
        QFETCH(QStringList, failing);
        QFETCH(QStringList, succeeding);

        // Built anew for each row, so the damage of one row does not reach the next.
        QByteArray block = toBytes(VersionInfo::buildBlock(fiveValues()));
        mutate(block);
        Loaded info(write(makeElf(block)));
        QCOMPARE(info.read, readOk);
        for (const QString &subBlock : failing)
            QVERIFY2(!info.query(subBlock.toLatin1().constData()), qPrintable(subBlock));
        for (const QString &subBlock : succeeding)
            QVERIFY2(info.query(subBlock.toLatin1().constData()), qPrintable(subBlock));
    }

    // Finding the block in a program file: only a well-formed ELF file with the
    // section gives a size.
    void programFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("found");

        const QByteArray block = toBytes(VersionInfo::buildBlock(fiveValues()));
        const QByteArray elf = makeElf(block);
        QTest::newRow("64-bit little-endian") << elf << true;
        // The same block goes into this file as into the 64-bit one; the reader has to follow the
        // ELF header for field width and byte order.
        QTest::newRow("32-bit big-endian")
            << makeElf(block, VersionInfo::SectionName, {false, true}) << true;
        QTest::newRow("other section name") << makeElf(block, ".kvlversio") << false;
        QTest::newRow("longer section name") << makeElf(block, ".kvlversion2") << false;
        QTest::newRow("not ELF") << QByteArray("MZ this is no ELF file at all, honestly") << false;
        QTest::newRow("empty file") << QByteArray() << false;
        // 64 bytes are exactly the 64-bit ELF header, so the section headers it points to are
        // missing.
        QTest::newRow("header only") << elf.left(64) << false;
        QTest::newRow("cut in the section headers") << elf.left(elf.size() - 20) << false;

        QByteArray beyond = elf;
        // From here on each row copies the good file and changes one field at its 64-bit offset,
        // given as position, value, width in bytes and byte order.
        putElf(beyond, 0x28, quint64(elf.size() + 100), 8, false); // e_shoff
        QTest::newRow("section headers past the end") << beyond << false;
        QByteArray badIndex = elf;
        putElf(badIndex, 0x3E, 7, 2, false); // e_shstrndx
        QTest::newRow("name table index out of range") << badIndex << false;
        QByteArray hugeCount = elf;
        putElf(hugeCount, 0x3C, 0xFFF0, 2, false); // e_shnum
        QTest::newRow("too many sections") << hugeCount << false;
        QByteArray sectionBeyond = elf;
        // sh_offset of section 1 (headers start 64-byte entries at e_shoff).
        const qsizetype headers = qsizetype(uchar(elf[0x28])) | qsizetype(uchar(elf[0x29])) << 8;
        // The section now starts 4 bytes before the end of the file, so its data runs past it. Two
        // bytes of e_shoff are enough for headers as long as the table starts below 65536.
        putElf(sectionBeyond, headers + 64 + 24, quint64(elf.size() - 4), 8, false);
        QTest::newRow("section past the end") << sectionBeyond << false;
        QByteArray nameBeyond = elf;
        putElf(nameBeyond, headers + 64, 0x7FFFFFFF, 4, false); // sh_name
        QTest::newRow("section name past its table") << nameBeyond << false;
    }

    void programFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, found);
        Loaded info(write(file));
        // Size and read have to agree: a file without a usable section gives size 0, and Loaded
        // then never tries the read.
        QCOMPARE(info.size > 0, found);
        QCOMPARE(info.read, found);
        if (found)
            QCOMPARE(info.text("\\StringFileInfo\\040904E4\\FileVersion"), u"2.5.1");
    }

    void fileErrors()
    {
        QCOMPARE(GetFileVersionInfoSizeA(nullptr), 0u);
        const QByteArray missing =
            QFile::encodeName(m_files.dir.filePath(QStringLiteral("missing")));
        // Starts at a value other than 0 to show that the handle is cleared even when the call
        // fails.
        std::uint32_t handle = 99;
        QCOMPARE(GetFileVersionInfoSizeA(missing.constData(), &handle), 0u);
        QCOMPARE(handle, 0u);
        const QByteArray directory = QFile::encodeName(m_files.dir.path());
        QCOMPARE(GetFileVersionInfoSizeA(directory.constData()), 0u);
        // Large enough for the block, so the missing file is what makes the read fail, not the
        // buffer.
        std::vector<std::uint8_t> buffer(4096);
        QVERIFY(!GetFileVersionInfoA(missing.constData(), 0, 4096, buffer.data()));
    }
};

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
