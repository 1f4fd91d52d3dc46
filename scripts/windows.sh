#!/usr/bin/env bash
# The Windows build, cross-compiled on Debian 12: installs what it needs, builds
# (or reuses) Qt for Windows, hidapi's Windows backend and a git for the tests, builds the project into
# build-windows/ with warnings as errors, runs its tests under Wine, and writes the
# MSI and the zip into build-windows/.
#   KVL_WINDOWS_CACHE  where Qt, hidapi and git are kept (default /var/cache/kvl-windows as
#                      root, else ~/.cache/kvl-windows)
#   KVL_BUILD_DIR      the build folder (default ./build-windows)
#   KVL_JOBS           build jobs (default: the number of cores)
#   KVL_CMAKE_ARGS     further configure options
#   KVL_SIGN_CERT, KVL_SIGN_KEY  a certificate and its key (PEM): sign the programs and
#                      the MSI; KVL_SIGN_TIMESTAMP, a timestamp server's URL
#   KVL_WINDOWS_STEPS  which of "build test package" to do (default: all three)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Root keeps the cache for the machine; anyone else in their own cache folder.
if [ -z "${KVL_WINDOWS_CACHE:-}" ] && [ -z "$sudo" ]; then
    cache=/var/cache/kvl-windows
else
    cache="${KVL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kvl-windows}"
fi
build="${KVL_BUILD_DIR:-$top/build-windows}"
jobs="${KVL_JOBS:-$(nproc)}"
steps="${KVL_WINDOWS_STEPS:-build test package}"
export KVL_WINDOWS_CACHE="$cache" KVL_JOBS="$jobs"

# The cross toolchain, Ninja, Qt's host tools (qt6-base-dev), Wine for the tests,
# wixl for the MSI, osslsigncode for signing, dpkg-dev for apt-get source, zip,
# zlib for the tests' git, and Xvfb for the installed window program's start on Qt's
# Windows platform.
"$top/scripts/deps.sh" --only cmake ninja-build dpkg-dev qt6-base-dev g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 wixl wixl-data osslsigncode openssl zip xvfb xauth

# Qt and hidapi come from Debian's source packages.
if ! apt-get source --print-uris -qq hidapi >/dev/null 2>&1; then
    # The same archives as this machine's own package entries (or its mirror), for sources.
    echo "Adding deb-src entries beside this machine's package entries"
    {
        for list in /etc/apt/sources.list.d/*.sources; do
            [ -f "$list" ] || continue
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ && !/deb-src/ {
                     sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$list"
        done
    } | $sudo tee /etc/apt/sources.list.d/kvl-windows-src.sources >/dev/null
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] || continue
        sed -n 's/^deb[[:space:]]/deb-src /p' "$list"
    done | $sudo tee /etc/apt/sources.list.d/kvl-windows-src.list >/dev/null
    $sudo apt-get update -qq
fi

qt="$("$top/scripts/windows-qt.sh")"
echo "Qt for Windows: $qt"
# A git for the history's tests under Wine (not shipped).
git="$("$top/scripts/windows-git.sh")"
echo "git for the Windows tests: $git"

# hidapi's Windows backend, a static library: its own source, built without
# -Werror (it warns at -O2).
hidapi_windows() {
    local src key home
    mkdir -p "$cache/src"
    src="$(find "$cache/src" -maxdepth 1 -type d -name 'hidapi-*' | head -1)"
    if [ -z "$src" ]; then
        (cd "$cache/src" && apt-get source -qq hidapi >&2)
        src="$(find "$cache/src" -maxdepth 1 -type d -name 'hidapi-*' | head -1)"
    fi
    key="$( (basename "$src"; x86_64-w64-mingw32-gcc-posix -dumpfullversion) | sha256sum | cut -c1-16)"
    home="$cache/$(basename "$src")-$key"
    if [ ! -f "$home/lib/libhidapi.a" ]; then
        rm -rf "$home" && mkdir -p "$home/include" "$home/lib"
        x86_64-w64-mingw32-gcc-posix -O2 -I"$src/hidapi" -c "$src/windows/hid.c" -o "$home/hid.o" >&2
        x86_64-w64-mingw32-ar rcs "$home/lib/libhidapi.a" "$home/hid.o"
        cp "$src/hidapi/hidapi.h" "$home/include/"
    fi
    echo "$home"
}
hidapi="$(hidapi_windows)"

# The host's pkg-config must find nothing: Linux's hidapi and udev would leak in.
export PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH=

if [[ " $steps " == *" build "* ]]; then
    # shellcheck disable=SC2086 # the options are words
    "$qt/bin/qt-cmake" -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKVL_WERROR=ON -DKVL_HIDAPI_DIR="$hidapi" -DKVL_GIT_DIR="$git" ${KVL_CMAKE_ARGS:-} >/dev/null
    cmake --build "$build" -j"$jobs"
fi
if [[ " $steps " == *" test "* ]]; then
    # Once more for what failed: under Wine on a loaded machine a program start now and then
    # fails or comes late (a simulator that never plugs in, a kvlctl that reads -1), which a
    # second run does not repeat. A test that fails twice fails the stage, and the first
    # failure stays in the log.
    (cd "$build" && {
        ctest --output-on-failure -j"$jobs" || {
            echo "=== the tests that failed, once more"
            ctest --rerun-failed --output-on-failure -j"$jobs"
        }
    })
fi
if [[ " $steps " == *" package "* ]]; then
    # The programs that build for Windows today (packaging/windows/CMakeLists.txt).
    programs="$(. "$build/windows-package.env" && echo "$KVL_PROGRAMS")"
    if [ -z "$programs" ]; then
        echo "No program builds for Windows yet (cmake/Windows.cmake): no MSI, no zip"
    else
        # shellcheck disable=SC2086 # the paths are words
        "$top/packaging/windows/package.sh" "$build/windows-package.env" "$build" $programs
    fi
fi
