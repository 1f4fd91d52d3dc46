#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's version information, kept in the standard Windows VS_VERSIONINFO
// layout (little-endian, UTF-16 keys and texts, every node aligned to 4 bytes):
//
//   VS_VERSION_INFO   value: VS_FIXEDFILEINFO (52 bytes)
//     StringFileInfo
//       040904E4      one string table, keyed by language + code page in hex
//         ProductName, FileVersion, ... (text values)
//     VarFileInfo
//       Translation   value: pairs of 16-bit language and code page
//
// Linux has no version resource, so the build writes this block into its own ELF
// section of the program file, and the three functions at the end of this header
// stand in for the Windows version-information service: they find the section in
// a named file and answer queries on the block.
namespace VersionInfo {

// The ELF section that carries the block; app/CMakeLists.txt adds it under this name.
inline constexpr char SectionName[] = ".kvlversion";

struct Translation
{
    std::uint16_t language = 0x0409; // U.S. English
    std::uint16_t codePage = 0x04E4; // Windows Latin 1
};

struct StringValue
{
    std::string key;  // e.g. "FileVersion"
    std::string text; // UTF-8
};

// What goes into one block.
struct Resource
{
    std::array<std::uint16_t, 4> fileVersion{}; // the binary version in VS_FIXEDFILEINFO
    Translation translation;                    // keys the one string table
    bool withTranslationTable = true;           // false leaves "\VarFileInfo" out
    std::vector<StringValue> strings;           // in this order
};

// The block for `resource`. Texts longer than a block can hold are cut short so
// that every length field stays valid.
std::vector<std::uint8_t> buildBlock(const Resource &resource);

// "1.2.3" -> {1, 2, 3, 0}; missing or unreadable parts count as 0.
std::array<std::uint16_t, 4> versionNumbers(std::string_view text);

// The string table's name for a translation: eight upper-case hex digits, "040904E4".
std::string stringTableName(Translation translation);

} // namespace VersionInfo

// The size of the buffer that GetFileVersionInfoA needs for `fileName`, or 0 when
// the file is no ELF file or has no version section. Sets *handle (if given) to 0.
std::uint32_t GetFileVersionInfoSizeA(const char *fileName, std::uint32_t *handle = nullptr);

// Copies the version block of `fileName` into `data`, which must hold `size`
// bytes as reported by GetFileVersionInfoSizeA. `handle` is ignored. Fails,
// leaving nothing to query, when the file or its block cannot be read or the block
// is malformed at its top level (wrong key, longer than its section).
bool GetFileVersionInfoA(const char *fileName, std::uint32_t handle, std::uint32_t size,
                         void *data);

// Looks up `subBlock` ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\040904E4\FileVersion", keys compared without regard to case) in
// a buffer filled by GetFileVersionInfoA. Binary values are given in place, with
// their length in bytes; text values are given as NUL-terminated UTF-8 in the
// buffer's spare room, with their length in bytes including the NUL. Fails when the
// path is not there or a length on the way points outside its node.
bool VerQueryValueA(void *block, const char *subBlock, void **value, unsigned *length);
