/*
 * Builds small ELF images in memory and puts them on disk, so that reading version information can
 * be tested without a real program. makeElf() appends the parts in file order, notes each offset
 * as it goes, and only then fills in the header fields that point to them. All multi-byte fields
 * go through putElf(), which applies the byte order chosen in ElfLayout.
 */
#pragma once

#include "app/VersionInfo.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

// A minimal ELF file for the version-information tests: the header, one section
// with the given bytes, the section-name table and three section headers (the null
// one, the given section, the name table).
struct ElfLayout
{
    bool is64 = true;
    bool bigEndian = false;
};

// Overwrites bytes already there and grows the buffer with zeros when the field ends past it. The
// value 0x0102 in two bytes becomes 01 02 in big-endian order and 02 01 in little-endian; higher
// bits are dropped.
inline void putElf(QByteArray &out, qsizetype at, std::uint64_t value, int bytes, bool bigEndian)
{
    if (out.size() < at + bytes)
        out.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out[at + i] = char((value >> shift) & 0xFF);
    }
}

inline QByteArray makeElf(const QByteArray &content,
                          const QByteArray &sectionName = VersionInfo::SectionName,
                          ElfLayout layout = {})
{
    const bool be = layout.bigEndian;
    const qsizetype headerSize = layout.is64 ? 64 : 52;
    const qsizetype entSize = layout.is64 ? 64 : 40;

    // Names are found by their offset in this table. The leading NUL makes offset 0 the empty
    // name, .shstrtab starts at 1, and the given section's name at 1 + 9 + 1 = 11.
    QByteArray names = QByteArray(1, '\0') + ".shstrtab" + '\0';
    const qsizetype sectionNameAt = names.size();
    names += sectionName + '\0';

    QByteArray out(headerSize, '\0');
    out[0] = 0x7F, out[1] = 'E', out[2] = 'L', out[3] = 'F';
    out[4] = char(layout.is64 ? 2 : 1);
    out[5] = char(be ? 2 : 1);
    out[6] = 1; // EV_CURRENT

    const qsizetype contentAt = out.size();
    out += content;
    const qsizetype namesAt = out.size();
    out += names;
    // Rounds up to a multiple of 8 so the section headers start aligned: 93 becomes 100 & ~7 = 96.
    out.resize((out.size() + 7) & ~qsizetype(7), '\0');
    const qsizetype headersAt = out.size();

    putElf(out, 16, 2, 2, be); // ET_EXEC
    // In order: offset of the section headers, size of this header, size of one section header,
    // their count, and the index of the name table. The class decides where these fields sit;
    // header fields not set stay zero.
    if (layout.is64) {
        putElf(out, 0x28, std::uint64_t(headersAt), 8, be);
        putElf(out, 0x34, std::uint64_t(headerSize), 2, be);
        putElf(out, 0x3A, std::uint64_t(entSize), 2, be);
        putElf(out, 0x3C, 3, 2, be);
        putElf(out, 0x3E, 2, 2, be);
    } else {
        putElf(out, 0x20, std::uint64_t(headersAt), 4, be);
        putElf(out, 0x28, std::uint64_t(headerSize), 2, be);
        putElf(out, 0x2E, std::uint64_t(entSize), 2, be);
        putElf(out, 0x30, 3, 2, be);
        putElf(out, 0x32, 2, 2, be);
    }

    // Call in rising index order: the resize ends the buffer at this entry and would cut off later
    // ones. The offset field follows name, type, flags and address, so it sits at 4 + 4 + 8 + 8 =
    // 24 in 64-bit files and at 16 in 32-bit ones.
    auto sectionHeader = [&](qsizetype index, std::uint32_t name, std::uint32_t type,
                             qsizetype offset, qsizetype size) {
        const qsizetype at = headersAt + index * entSize;
        out.resize(at + entSize, '\0');
        putElf(out, at, name, 4, be);
        putElf(out, at + 4, type, 4, be);
        const int word = layout.is64 ? 8 : 4;
        const qsizetype offsetAt = at + (layout.is64 ? 24 : 16);
        putElf(out, offsetAt, std::uint64_t(offset), word, be);
        putElf(out, offsetAt + word, std::uint64_t(size), word, be);
    };
    sectionHeader(0, 0, 0, 0, 0);
    sectionHeader(1, std::uint32_t(sectionNameAt), 1 /* SHT_PROGBITS */, contentAt, content.size());
    sectionHeader(2, 1, 3 /* SHT_STRTAB */, namesAt, names.size());
    return out;
}

inline QByteArray toBytes(const std::vector<std::uint8_t> &block)
{
    return QByteArray(reinterpret_cast<const char *>(block.data()), qsizetype(block.size()));
}

// The usual five values under 040904E4.
inline VersionInfo::Resource fiveValues()
{
    VersionInfo::Resource resource;
    resource.fileVersion = {2, 5, 1, 0};
    // The texts reach beyond ASCII, and U+1F4A7 needs two UTF-16 units, so a reader that
    // mishandles surrogate pairs shows up.
    resource.strings = {
        {"ProductName", "KVL USB Utility"},          {"FileVersion", "2.5.1"},
        {"LegalCopyright", "\u00A9 2026"},           {"CompanyName", "Test Company"},
        {"Comments", "Drops \U0001F4A7 and \u00FC"},
    };
    return resource;
}

// Program files written for one test run, in a folder removed afterwards.
struct TempFiles
{
    QTemporaryDir dir;
    int count = 0;

    // Each call makes a new file (file1, file2 and so on), and a failed write aborts the test run.
    // The path is good only while this object lives.
    QString write(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("file%1").arg(++count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};
