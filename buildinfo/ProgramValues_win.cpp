#include "buildinfo/ProgramValues.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// The version service's A functions answer in the system's ANSI code page; the
// About box takes UTF-8.
std::string utf8FromAnsi(const char *text, int length)
{
    if (length <= 0)
        return {};
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (wide <= 0)
        return {};
    std::wstring buffer(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, buffer.data(), wide);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// One value of the US English, Unicode block that buildinfo/version.rc.in writes.
std::string stringValue(std::vector<char> &block, const char *name)
{
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    void *text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), &text, &length) || !text)
        return {};
    // The length counts the closing NUL, if any; the text ends at the first NUL either way.
    const char *chars = static_cast<const char *>(text);
    return utf8FromAnsi(chars, static_cast<int>(strnlen(chars, length)));
}

} // namespace

ProgramValues readProgramValues()
{
    // Long enough for a path past the old 260-character limit.
    std::vector<char> file(32768);
    const DWORD fileLength =
        GetModuleFileNameA(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (fileLength == 0 || fileLength >= file.size())
        return {};
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.data(), &unused);
    if (size == 0)
        return {};
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(file.data(), 0, size, block.data()))
        return {};
    return {stringValue(block, "ProductName"), stringValue(block, "ProductVersion"),
            stringValue(block, "LegalCopyright"), stringValue(block, "CompanyName"),
            stringValue(block, "Comments")};
}
