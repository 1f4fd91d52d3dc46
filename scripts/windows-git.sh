#!/usr/bin/env bash
# Builds a git.exe for the Windows tests under Wine from Debian's own git source with
# the mingw-w64 toolchain, once per machine: the install is kept in a cache outside the
# checkout, keyed by the source, the make line, the sh beside it and the compiler, and a
# later run with the same key reuses it. Prints the install prefix (git.exe in its bin/).
# Only the tests use it: the MSI ships no git, users install Git for Windows.
#   KVL_WINDOWS_CACHE  the cache folder (default /var/cache/kvl-windows)
#   KVL_JOBS           build jobs (default: the number of cores)
# Needs the packages scripts/windows.sh installs (libz-mingw-w64-dev), and a deb-src entry.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KVL_WINDOWS_CACHE:-/var/cache/kvl-windows}"
jobs="${KVL_JOBS:-$(nproc)}"

mkdir -p "$cache/src"
find_src() { find "$cache/src" -maxdepth 1 -type d -name 'git-[0-9]*' | head -1; }
src="$(find_src)"
if [ -z "$src" ]; then
    (cd "$cache/src" && apt-get source -qq git >&2)
    src="$(find_src)"
fi
[ -n "$src" ] || { echo "No git source in $cache/src" >&2; exit 1; }
version="$(basename "$src" | sed 's/^git-//')"
dsc="$(find "$cache/src" -maxdepth 1 -name 'git_*.dsc' | head -1)"

# git's Makefile knows MinGW by uname; uname_R 1.0 picks its plain MinGW settings (not
# MSYS2's, which want pcre and iconv). No curl, gettext, perl, python, Tcl/Tk, iconv,
# expat or openssl: the tests use local and file remotes. Static, so it needs no DLL.
make_line=(uname_S=MINGW uname_R=1.0 uname_M=x86_64 uname_O=Msys uname_P=unknown uname_V=unknown
    CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar
    "RC=x86_64-w64-mingw32-windres -O coff" "CFLAGS=-O2 -Ishim" LDFLAGS=-static
    NO_CURL=1 NO_GETTEXT=1 NO_PERL=1 NO_PYTHON=1 NO_TCLTK=1 NO_ICONV=1 NEEDS_LIBICONV=
    HAVE_LIBCHARSET_H= NO_EXPAT=1 NO_OPENSSL=1 USE_LIBPCRE= SKIP_DASHED_BUILT_INS=YesPlease
    NO_INSTALL_HARDLINKS=1 prefix=/)
key="$( (cat "$dsc"; printf '%s\n' "${make_line[@]}"; cat "$top/scripts/windows-git-sh.c";
         x86_64-w64-mingw32-gcc-posix -dumpfullversion) | sha256sum | cut -c1-16)"
home="$cache/git-$version-$key"
prefix="$home/prefix"
if [ -f "$home/done" ]; then
    echo "$prefix"
    exit 0
fi

build="$home/build"
rm -rf "$build" "$prefix"
mkdir -p "$home"
cp -a "$src" "$build"
(
    cd "$build"
    # The source names three Windows headers as Windows spells them; mingw-w64's are
    # lower case, on a file system that minds.
    mkdir -p shim
    for header in NTSecAPI.h:ntsecapi.h Psapi.h:psapi.h tlHelp32.h:tlhelp32.h; do
        echo "#include <${header#*:}>" >"shim/${header%%:*}"
    done
    make -j"$jobs" "${make_line[@]}" all
    make "${make_line[@]}" DESTDIR="$prefix" install
    x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -municode -static \
        -o "$prefix/bin/sh.exe" "$top/scripts/windows-git-sh.c"
) >"$home/build.log" 2>&1 || { echo "git build failed: see $home/build.log" >&2; tail -30 "$home/build.log" >&2; exit 1; }
rm -rf "$build"
touch "$home/done"
echo "$prefix"
