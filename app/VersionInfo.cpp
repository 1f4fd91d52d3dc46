/*
 * Builds a Windows-style version block, finds such a block in an ELF file and answers path queries
 * on it. buildBlock nests beginNode and endNode calls to lay the tree out in a byte vector. For
 * reading, findSection uses FileReader and ElfView to locate the section, and readNode and
 * findChild then walk the block by offsets from its start. A caller asks GetFileVersionInfoSizeA
 * for a size, has GetFileVersionInfoA fill a buffer of that size, and passes the buffer to
 * VerQueryValueA. That buffer is all the state the queries share, and text queries write into its
 * tail.
 */
#include "VersionInfo.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

// ---- Little helpers over little-endian bytes ------------------------------------

constexpr std::size_t align4(std::size_t n)
{
    // Adding 3 and clearing the two low bits rounds up: 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~std::size_t(3);
}

std::uint16_t get16(const std::uint8_t *p)
{
    // Put together byte by byte, so p needs no alignment and the host's byte order does not
    // matter.
    return std::uint16_t(p[0] | (p[1] << 8));
}

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

// Overwrites two bytes that are already in out, so pos + 1 must lie inside it.
void set16(std::vector<std::uint8_t> &out, std::size_t pos, std::uint16_t v)
{
    out[pos] = std::uint8_t(v & 0xFF);
    out[pos + 1] = std::uint8_t(v >> 8);
}

void pad4(std::vector<std::uint8_t> &out)
{
    // Alignment counts from the start of the vector, so out must hold the block and nothing before
    // it.
    out.resize(align4(out.size()), 0);
}

// ---- UTF-8 <-> UTF-16 ------------------------------------------------------------

constexpr char32_t Replacement = 0xFFFD;

// Decodes one sequence per round and never rejects the text: a malformed sequence becomes U+FFFD.
// Each byte yields at most one UTF-16 unit, so the reserved size is enough.
std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs this many bytes; anything lower is an overlong form.
        // C0 80 would decode to 0, which is below 0x80, and is replaced.
        char32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            extra = -1;
        }
        ++i;
        bool ok = extra >= 0;
        for (int k = 0; ok && k < extra; ++k, ++i) {
            // A byte that does not continue the sequence is not consumed, so the next round reads
            // it as a lead byte.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29
            // = 0xE9.
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = Replacement;
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// Appends one code point as UTF-8 to `out` if it fits in `room` bytes.
bool appendUtf8(char32_t cp, char *&out, std::size_t &room)
{
    char buf[4];
    std::size_t n = 0;
    if (cp < 0x80) {
        buf[n++] = char(cp);
    } else if (cp < 0x800) {
        buf[n++] = char(0xC0 | (cp >> 6));
        buf[n++] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        buf[n++] = char(0xE0 | (cp >> 12));
        buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = char(0x80 | (cp & 0x3F));
    } else {
        buf[n++] = char(0xF0 | (cp >> 18));
        buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
        buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = char(0x80 | (cp & 0x3F));
    }
    // All or nothing: on false, out and room are unchanged, so a text is never cut inside a code
    // point.
    if (n > room)
        return false;
    std::memcpy(out, buf, n);
    out += n;
    room -= n;
    return true;
}

// ---- Building ------------------------------------------------------------------------

// Starts a node (wLength, wValueLength, wType, key, padding); the caller adds the
// value and children, then calls endNode to fill in wLength.
std::size_t beginNode(std::vector<std::uint8_t> &out, std::u16string_view key,
                      std::uint16_t valueLength, std::uint16_t type)
{
    // The padding goes in before start is taken, so it counts in the parent's length but not in
    // this node's or the previous sibling's.
    pad4(out);
    const std::size_t start = out.size();
    put16(out, 0);
    put16(out, valueLength);
    put16(out, type);
    for (char16_t c : key)
        put16(out, c);
    put16(out, 0);
    pad4(out);
    // An offset and not a pointer, because the vector may move its bytes as it grows.
    return start;
}

// Call it once the last child is written, while out still ends with this node. The length is cut
// to 16 bits, so the node may hold at most MaxBlock bytes.
void endNode(std::vector<std::uint8_t> &out, std::size_t start)
{
    set16(out, start, std::uint16_t(out.size() - start));
}

constexpr std::uint16_t BinaryValue = 0;
constexpr std::uint16_t TextValue = 1;
constexpr std::size_t MaxBlock = 0xFFFF;        // wLength is 16 bits
// VarFileInfo takes 6 + 24 bytes, padded to 32; Translation takes the same 32 plus its 4-byte
// value, which makes 68. Up to 3 more bytes may be needed to align the start.
constexpr std::size_t VarFileInfoSize = 68 + 3; // the translation node, with its leading padding

// ---- Reading ------------------------------------------------------------------------

// One node of a block, as offsets from the block's start.
struct Node
{
    std::size_t keyStart = 0; // first UTF-16 unit of the key
    std::size_t keyUnits = 0; // without the NUL
    std::size_t valueStart = 0;
    std::size_t valueBytes = 0;
    // The field as stored: UTF-16 units for a text, bytes for a binary value. valueBytes is the
    // same length in bytes.
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::size_t childrenStart = 0;
    // One past the node's last byte, without the padding before the next sibling.
    std::size_t end = 0;
};

enum class NodeRead {
    Ok,
    BadContent, // its length holds, so the next node can still be found
    BadLength,  // nothing after it can be trusted
};

// Reads the node at `begin`, which must lie wholly before `limit`.
NodeRead readNode(const std::uint8_t *data, std::size_t begin, std::size_t limit, Node &node)
{
    // begin is compared first because the unsigned subtraction would wrap. Six bytes hold the
    // three 16-bit header fields.
    if (begin > limit || limit - begin < 6)
        return NodeRead::BadLength;
    const std::size_t length = get16(data + begin);
    if (length < 6 || length > limit - begin)
        return NodeRead::BadLength;
    // Set before the key and value are checked, so that findChild can step over a node that turns
    // out to be BadContent.
    node.end = begin + length;
    node.valueLength = get16(data + begin + 2);
    node.type = get16(data + begin + 4);
    node.keyStart = begin + 6;
    std::size_t pos = node.keyStart;
    for (;;) {
        // pos grows by 2 only after two bytes were found here, so it never passes node.end and the
        // subtraction cannot wrap.
        if (node.end - pos < 2)
            return NodeRead::BadContent; // the key runs past the node
        if (get16(data + pos) == 0)
            break;
        pos += 2;
    }
    node.keyUnits = (pos - node.keyStart) / 2;
    node.valueStart = align4(pos + 2);
    node.valueBytes = node.type == TextValue ? std::size_t(node.valueLength) * 2 : node.valueLength;
    // A node without a value may end right after its key, which can put the aligned valueStart
    // past the end. That is accepted, and the clamps below pull the offsets back to node.end.
    if (node.valueBytes > 0 &&
        (node.valueStart > node.end || node.valueBytes > node.end - node.valueStart))
        return NodeRead::BadContent;
    node.valueStart = std::min(node.valueStart, node.end);
    node.childrenStart = std::min(align4(node.valueStart + node.valueBytes), node.end);
    return NodeRead::Ok;
}

// Folds the case of ASCII letters only. The lengths are compared first, which also keeps the loop
// inside the key.
bool keyEquals(const std::uint8_t *data, const Node &node, std::string_view name)
{
    if (node.keyUnits != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint16_t unit = get16(data + node.keyStart + 2 * i);
        auto c = static_cast<unsigned char>(name[i]);
        if (unit < 0x80) {
            if (unit >= 'A' && unit <= 'Z')
                unit = std::uint16_t(unit + ('a' - 'A'));
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c + ('a' - 'A'));
        }
        if (unit != c)
            return false;
    }
    return true;
}

// Gives the first child whose key matches. Every sibling tried is written into child, so it counts
// only when the result is true, and it must not be the same object as parent.
bool findChild(const std::uint8_t *data, const Node &parent, std::string_view name, Node &child)
{
    std::size_t pos = parent.childrenStart;
    while (pos < parent.end && parent.end - pos >= 6) {
        const NodeRead read = readNode(data, pos, parent.end, child);
        if (read == NodeRead::BadLength)
            return false;
        // A broken node is never the answer, but its siblings may still be sound.
        if (read == NodeRead::Ok && keyEquals(data, child, name))
            return true;
        // readNode accepts no length under 6, so pos moves forward in each round and the loop
        // ends.
        pos = align4(child.end);
    }
    return false;
}

constexpr char16_t RootKey[] = u"VS_VERSION_INFO";

// The buffer holds the block, then room for the UTF-8 copies of its texts. A text
// of n UTF-16 units at block offset p gets the room at 3p/2, 3n bytes and a NUL,
// so the copies of different texts never overlap.
std::size_t scratchStart(std::size_t blockLength)
{
    return align4(blockLength);
}

std::size_t bufferSize(std::size_t blockLength)
{
    // Two bytes of block get three bytes of room, since one UTF-16 unit needs at most 3 bytes of
    // UTF-8 and a surrogate pair needs 4 for its two units. A block of 100 bytes takes 100 + 150 +
    // 4 = 254.
    return scratchStart(blockLength) + blockLength * 3 / 2 + 4;
}

// ---- The ELF section -----------------------------------------------------------------

class FileReader
{
public:
    // A file that cannot be opened keeps size 0, so the bounds check in read refuses every request
    // for bytes.
    explicit FileReader(const char *fileName) : m_in(fileName, std::ios::binary)
    {
        if (!m_in)
            return;
        m_in.seekg(0, std::ios::end);
        const auto end = m_in.tellg();
        if (end > 0)
            m_size = static_cast<std::uint64_t>(end);
    }

    std::uint64_t size() const { return m_size; }

    bool read(std::uint64_t offset, void *buffer, std::uint64_t n)
    {
        // offset is checked first so that the subtraction cannot wrap; a sum of offset + n could
        // overflow.
        if (offset > m_size || n > m_size - offset)
            return false;
        // An earlier failed read leaves error flags that would make this read fail too.
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(static_cast<char *>(buffer), static_cast<std::streamsize>(n));
        return m_in && static_cast<std::uint64_t>(m_in.gcount()) == n;
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
};

struct Section
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class ElfView
{
public:
    ElfView(bool is64, bool bigEndian) : m_is64(is64), m_big(bigEndian) {}

    std::uint64_t get(const std::uint8_t *p, int bytes) const
    {
        std::uint64_t v = 0;
        // The byte order only picks which byte comes next, lowest first: 12 34 gives 0x1234 when
        // big-endian and 0x3412 when little-endian.
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t(p[m_big ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }

    bool is64() const { return m_is64; }

private:
    bool m_is64;
    bool m_big;
};

constexpr std::uint32_t SectionNoBits = 8; // SHT_NOBITS: no bytes in the file
// Keeps a wrong size field from causing a huge allocation; 1 << 20 bytes is 1 MiB.
constexpr std::uint64_t MaxNameTable = 1 << 20;

// Finds the version section by walking the file's section headers; every offset
// and length is checked against the file's size before it is used.
bool findSection(FileReader &file, Section &found)
{
    static constexpr std::uint8_t Magic[4] = {0x7F, 'E', 'L', 'F'};
    // Large enough for either header size. The first 16 bytes are read alone because they tell the
    // class, and with it the header's length.
    std::uint8_t ident[64] = {};
    if (!file.read(0, ident, 16) || std::memcmp(ident, Magic, 4) != 0)
        return false;
    // Byte 4 is the class, 1 for 32-bit and 2 for 64-bit; byte 5 is the byte order, 1 for
    // little-endian and 2 for big-endian.
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return false;
    const ElfView elf(ident[4] == 2, ident[5] == 2);
    const std::size_t headerSize = elf.is64() ? 64 : 52;
    if (!file.read(0, ident, headerSize))
        return false;

    const std::uint64_t shoff = elf.is64() ? elf.get(ident + 0x28, 8) : elf.get(ident + 0x20, 4);
    // Entry size, count and name-table index are three 16-bit fields in a row, at 0x3A, 0x3C and
    // 0x3E in a 64-bit header.
    const std::size_t at = elf.is64() ? 0x3A : 0x2E;
    const std::uint64_t entSize = elf.get(ident + at, 2);
    std::uint64_t count = elf.get(ident + at + 2, 2);
    std::uint64_t nameIndex = elf.get(ident + at + 4, 2);
    // Entries may be larger than this: entSize is the step from one to the next, and minEnt is the
    // part that is read.
    const std::uint64_t minEnt = elf.is64() ? 64 : 40;
    if (shoff == 0 || entSize < minEnt)
        return false;

    auto readHeader = [&](std::uint64_t index, Section &s, std::uint32_t &name, std::uint32_t &type,
                          std::uint32_t &link) {
        std::uint8_t h[64];
        // Refuses an index whose offset would overflow 64 bits. entSize cannot be 0 here, since it
        // passed the minimum above.
        if (index > (std::numeric_limits<std::uint64_t>::max() - shoff) / entSize)
            return false;
        if (!file.read(shoff + index * entSize, h, minEnt))
            return false;
        name = std::uint32_t(elf.get(h, 4));
        type = std::uint32_t(elf.get(h + 4, 4));
        if (elf.is64()) {
            s.offset = elf.get(h + 24, 8);
            s.size = elf.get(h + 32, 8);
            link = std::uint32_t(elf.get(h + 40, 4));
        } else {
            s.offset = elf.get(h + 16, 4);
            s.size = elf.get(h + 20, 4);
            link = std::uint32_t(elf.get(h + 24, 4));
        }
        return true;
    };

    Section s;
    std::uint32_t name = 0, type = 0, link = 0;
    // Files with very many sections keep the real count and name-table index in
    // the first section header.
    if (count == 0 || nameIndex == 0xFFFF) {
        if (!readHeader(0, s, name, type, link))
            return false;
        if (count == 0)
            count = s.size;
        if (nameIndex == 0xFFFF)
            nameIndex = link;
    }
    // A count that the file has no room for is refused, which also bounds the search loop below.
    if (count == 0 || count > file.size() / entSize || nameIndex >= count)
        return false;

    Section names;
    if (!readHeader(nameIndex, names, name, type, link) || type == SectionNoBits ||
        names.size > MaxNameTable)
        return false;
    std::vector<char> table(names.size);
    if (!file.read(names.offset, table.data(), names.size))
        return false;

    const std::string_view wanted(VersionInfo::SectionName);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!readHeader(i, s, name, type, link))
            return false;
        // The name and its NUL must both lie inside the table: for these 11 characters at least 12
        // bytes must be left.
        if (name >= table.size() || table.size() - name <= wanted.size())
            continue;
        if (std::memcmp(table.data() + name, wanted.data(), wanted.size()) != 0 ||
            table[name + wanted.size()] != '\0')
            continue;
        // The first section of this name decides. If its bytes are not usable, the search fails
        // and does not go on to a later one.
        if (type == SectionNoBits || s.size == 0 || s.offset > file.size() ||
            s.size > file.size() - s.offset)
            return false;
        found = s;
        return true;
    }
    return false;
}

} // namespace

namespace VersionInfo {

std::array<std::uint16_t, 4> versionNumbers(std::string_view text)
{
    std::array<std::uint16_t, 4> numbers{};
    // from_chars stops at the first character that is no digit, and a part that fails or exceeds
    // 0xFFFF stays 0: "1.x.7-rc" gives {1, 0, 7, 0}. Parts after the fourth are ignored.
    for (std::size_t i = 0; i < numbers.size() && !text.empty(); ++i) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        unsigned value = 0;
        const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
        if (result.ec == std::errc() && value <= 0xFFFF)
            numbers[i] = std::uint16_t(value);
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return numbers;
}

std::string stringTableName(Translation translation)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string name(8, '0');
    const std::uint32_t both = (std::uint32_t(translation.language) << 16) | translation.codePage;
    // Takes four bits at a time from the top: for 0x040904E4 the shift of 28 gives '0' and the
    // shift of 24 gives '4'.
    for (int i = 0; i < 8; ++i)
        name[std::size_t(i)] = Hex[(both >> (28 - 4 * i)) & 0xF];
    return name;
}

std::vector<std::uint8_t> buildBlock(const Resource &resource)
{
    std::vector<std::uint8_t> out;
    // 52 is the size of the thirteen 32-bit values written below and must change with them.
    const std::size_t root = beginNode(out, RootKey, 52, BinaryValue);

    const auto &v = resource.fileVersion;
    const std::uint32_t ms = (std::uint32_t(v[0]) << 16) | v[1];
    const std::uint32_t ls = (std::uint32_t(v[2]) << 16) | v[3];
    put32(out, 0xFEEF04BD); // dwSignature
    put32(out, 0x00010000); // dwStrucVersion
    put32(out, ms);         // dwFileVersionMS
    put32(out, ls);         // dwFileVersionLS
    put32(out, ms);         // dwProductVersionMS
    put32(out, ls);         // dwProductVersionLS
    put32(out, 0x3F);       // dwFileFlagsMask
    put32(out, 0);          // dwFileFlags
    put32(out, 0x00040004); // dwFileOS: VOS_NT_WINDOWS32
    put32(out, 1);          // dwFileType: VFT_APP
    put32(out, 0);          // dwFileSubtype
    put32(out, 0);          // dwFileDateMS
    put32(out, 0);          // dwFileDateLS

    // Space kept free for VarFileInfo, which is written after the strings and must still fit.
    const std::size_t reserve = resource.withTranslationTable ? VarFileInfoSize : 0;
    const std::size_t fileInfo = beginNode(out, u"StringFileInfo", 0, TextValue);
    const std::u16string tableName = toUtf16(stringTableName(resource.translation));
    const std::size_t table = beginNode(out, tableName, 0, TextValue);
    for (const StringValue &value : resource.strings) {
        const std::u16string key = toUtf16(value.key);
        std::u16string text = toUtf16(value.text);
        // Cut the text so the whole block still fits its 16-bit length.
        const std::size_t head = align4(align4(out.size()) + 6 + 2 * (key.size() + 1));
        // head is where the text will start, worked out with the same padding that beginNode adds.
        // Without room for even a NUL, this string and all after it are left out; the check also
        // keeps the next subtraction from wrapping.
        if (head + 2 + reserve > MaxBlock)
            break;
        // The last - 1 is for the NUL. The first string starts at 184 if its key is "FileVersion":
        // (65535 - 71 - 184) / 2 - 1 = 32639 units, which end at 65464 with the NUL and leave
        // exactly the 71 reserved bytes.
        const std::size_t maxUnits = (MaxBlock - reserve - head) / 2 - 1;
        if (text.size() > maxUnits) {
            text.resize(maxUnits);
            if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
                text.pop_back(); // no half of a surrogate pair
        }
        const std::size_t node = beginNode(out, key, std::uint16_t(text.size() + 1), TextValue);
        for (char16_t c : text)
            put16(out, c);
        put16(out, 0);
        endNode(out, node);
    }
    // Both nodes must end before VarFileInfo begins, or their lengths would take it in.
    endNode(out, table);
    endNode(out, fileInfo);

    if (resource.withTranslationTable) {
        const std::size_t varInfo = beginNode(out, u"VarFileInfo", 0, TextValue);
        const std::size_t var = beginNode(out, u"Translation", 4, BinaryValue);
        put16(out, resource.translation.language);
        put16(out, resource.translation.codePage);
        endNode(out, var);
        endNode(out, varInfo);
    }
    endNode(out, root);
    return out;
}

} // namespace VersionInfo

std::uint32_t GetFileVersionInfoSizeA(const char *fileName, std::uint32_t *handle)
{
    if (handle)
        *handle = 0;
    if (!fileName)
        return 0;
    FileReader file(fileName);
    Section section;
    if (!findSection(file, section))
        return 0;
    // The section may be longer than the block in it, so this is an upper bound. No block exceeds
    // MaxBlock, and bufferSize grows with its argument, so the size is enough for
    // GetFileVersionInfoA.
    return std::uint32_t(bufferSize(std::min<std::uint64_t>(section.size, MaxBlock)));
}

bool GetFileVersionInfoA(const char *fileName, std::uint32_t handle, std::uint32_t size, void *data)
{
    (void)handle;
    if (!fileName || !data)
        return false;
    FileReader file(fileName);
    Section section;
    if (!findSection(file, section))
        return false;
    std::uint8_t lengthBytes[2];
    if (section.size < 6 || !file.read(section.offset, lengthBytes, 2))
        return false;
    // The block's own length field counts, not the section's size, so bytes after the block are
    // ignored.
    const std::size_t length = get16(lengthBytes);
    if (length > section.size || size < bufferSize(length))
        return false;

    // Read into a temporary first, so data stays untouched until every check has passed.
    std::vector<std::uint8_t> block(length);
    if (!file.read(section.offset, block.data(), length))
        return false;
    Node root;
    if (readNode(block.data(), 0, length, root) != NodeRead::Ok || root.end != length)
        return false;
    const std::u16string_view rootKey(RootKey);
    if (root.keyUnits != rootKey.size())
        return false;
    // The root key must match exactly, including case, unlike the keys that findChild looks up.
    for (std::size_t i = 0; i < rootKey.size(); ++i) {
        if (get16(block.data() + root.keyStart + 2 * i) != rootKey[i])
            return false;
    }

    auto *out = static_cast<std::uint8_t *>(data);
    std::memcpy(out, block.data(), length);
    std::memset(out + length, 0, bufferSize(length) - length);
    return true;
}

bool VerQueryValueA(void *block, const char *subBlock, void **value, unsigned *length)
{
    if (!block || !subBlock || !value || !length)
        return false;
    auto *data = static_cast<std::uint8_t *>(block);
    // No buffer size is passed in: the block's first field gives the length, and the text room is
    // found from it. The buffer must therefore be one that GetFileVersionInfoA has filled.
    const std::size_t total = get16(data);
    Node node;
    if (readNode(data, 0, total, node) != NodeRead::Ok)
        return false;

    std::string_view path(subBlock);
    while (!path.empty()) {
        const std::size_t slash = path.find('\\');
        const std::string_view name = path.substr(0, slash);
        // Empty names are skipped, so leading, doubled and trailing backslashes do no harm, and
        // "\" alone stays at the root and gives its 52-byte value.
        if (!name.empty()) {
            // A separate object, because findChild still reads the parent while it writes the
            // child.
            Node child;
            if (!findChild(data, node, name, child))
                return false;
            node = child;
        }
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }

    if (node.type != TextValue) {
        *value = data + node.valueStart;
        *length = node.valueLength;
        return true;
    }

    // Text: copy it as UTF-8 into its own room after the block.
    const std::size_t roomEnd = bufferSize(total);
    // Each text has a fixed place, so a later query does not disturb an earlier result. A value at
    // block offset 184 is written 276 bytes into the room.
    const std::size_t at = scratchStart(total) + node.valueStart * 3 / 2;
    // valueStart is at most total, so at least 4 bytes remain before roomEnd and the decrement
    // below cannot wrap.
    std::size_t room = std::min(std::size_t(node.valueLength) * 3 + 1, roomEnd - at);
    char *const start = reinterpret_cast<char *>(data + at);
    char *out = start;
    --room; // keep a byte for the NUL
    for (std::size_t i = 0; i < node.valueLength; ++i) {
        char32_t cp = get16(data + node.valueStart + 2 * i);
        if (cp == 0)
            break;
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half
        // without its partner falls through and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < node.valueLength) {
            const char32_t low = get16(data + node.valueStart + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = Replacement;
        if (!appendUtf8(cp, out, room))
            break;
    }
    *out = '\0';
    *value = start;
    *length = node.valueLength == 0 ? 0u : unsigned(out - start + 1);
    return true;
}
