/* The sh.exe beside the tests' git.exe under Wine (scripts/windows-git.sh builds it).
 * git runs a local remote's upload-pack and receive-pack as `sh -c "git-upload-pack 'PATH'"`,
 * and Git for Windows brings its own sh; the tests' git has none. This one knows only what
 * git hands it: one command of words, in single or double quotes or with backslashes, and
 * "$@" for the arguments after $0. Anything else (pipes, redirections, variables) is refused
 * with exit 127 rather than run wrongly. Not shipped: users install Git for Windows. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define MAX_WORDS 256

static wchar_t *words[MAX_WORDS];
static int count;

static int refuse(const wchar_t *why)
{
    fwprintf(stderr, L"sh: %ls\n", why);
    return 127;
}

static int add(wchar_t *word)
{
    if (count == MAX_WORDS)
        return 0;
    words[count++] = word;
    return 1;
}

/* Splits the command into words; returns 0 for what this sh does not do. */
static int split(const wchar_t *s, int argc, wchar_t **argv)
{
    size_t n = wcslen(s);
    while (*s) {
        while (*s == L' ' || *s == L'\t' || *s == L'\n')
            ++s;
        if (!*s)
            break;
        if (wcsncmp(s, L"\"$@\"", 4) == 0 && (s[4] == 0 || s[4] == L' ' || s[4] == L'\t')) {
            for (int i = 0; i < argc; ++i)
                if (!add(argv[i]))
                    return 0;
            s += 4;
            continue;
        }
        wchar_t *word = calloc(n + 1, sizeof(wchar_t)), *w = word;
        while (*s && *s != L' ' && *s != L'\t' && *s != L'\n') {
            if (*s == L'\'') {
                for (++s; *s && *s != L'\''; ++s)
                    *w++ = *s;
                if (!*s++)
                    return 0;
            } else if (*s == L'"') {
                for (++s; *s && *s != L'"'; ++s) {
                    if (*s == L'$' || *s == L'`')
                        return 0;
                    if (*s == L'\\' && (s[1] == L'"' || s[1] == L'\\'))
                        ++s;
                    *w++ = *s;
                }
                if (!*s++)
                    return 0;
            } else if (*s == L'\\' && s[1]) {
                *w++ = s[1];
                s += 2;
            } else if (wcschr(L"|&;<>()$`*?[#~", *s)) {
                return 0;
            } else {
                *w++ = *s++;
            }
        }
        if (!add(word))
            return 0;
    }
    return count > 0;
}

/* Appends one argument quoted as CommandLineToArgvW reads it back. */
static void quote(wchar_t *line, const wchar_t *arg)
{
    wchar_t *d = line + wcslen(line);
    if (d != line)
        *d++ = L' ';
    *d++ = L'"';
    for (const wchar_t *p = arg;; ++p) {
        size_t slashes = 0;
        while (*p == L'\\') {
            ++p;
            ++slashes;
        }
        if (!*p) {
            for (size_t i = 0; i < slashes * 2; ++i)
                *d++ = L'\\';
            break;
        }
        if (*p == L'"')
            slashes = slashes * 2 + 1;
        for (size_t i = 0; i < slashes; ++i)
            *d++ = L'\\';
        *d++ = *p;
    }
    *d++ = L'"';
    *d = 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3 || wcscmp(argv[1], L"-c") != 0)
        return refuse(L"only sh -c COMMAND [$0 [ARGUMENT...]] is known here");
    /* argv[3] is $0; the arguments "$@" stands for come after it. */
    int rest = argc > 4 ? argc - 4 : 0;
    if (!split(argv[2], rest, argv + 4))
        return refuse(L"a command this sh does not run");
    size_t size = 1;
    for (int i = 0; i < count; ++i)
        size += 2 * wcslen(words[i]) + 4;
    wchar_t *line = calloc(size, sizeof(wchar_t));
    for (int i = 0; i < count; ++i)
        quote(line, words[i]);

    STARTUPINFOW start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) {
        fwprintf(stderr, L"sh: %ls: cannot run it (error %lu)\n", words[0], GetLastError());
        return 127;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(child.hProcess, &code);
    return (int)code;
}
