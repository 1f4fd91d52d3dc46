#!/usr/bin/env bash
# Builds Qt for Windows from Debian's own qt6-base source with the mingw-w64
# toolchain, once per machine: the install is kept in a cache outside the
# checkout, keyed by the Qt version, the configure line and the toolchain file,
# and a later run with the same key reuses it. Prints the install prefix.
#   KVL_WINDOWS_CACHE  the cache folder (default /var/cache/kvl-windows)
#   KVL_JOBS           build jobs (default: the number of cores)
# Needs the packages scripts/windows.sh installs, and a deb-src entry.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KVL_WINDOWS_CACHE:-/var/cache/kvl-windows}"
jobs="${KVL_JOBS:-$(nproc)}"
version=6.4.2

# The toolchain path is filled in below, once the key is known.
configure_line=(-release -shared -nomake examples -nomake tests -no-dbus -no-opengl -no-icu
    -no-openssl -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz
    -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-feature-tabletevent -no-feature-vulkan -no-feature-androiddeployqt)
key="$( (echo "$version"; printf '%s\n' "${configure_line[@]}"; cat "$top/cmake/MINGW.cmake";
         x86_64-w64-mingw32-g++-posix -dumpfullversion) | sha256sum | cut -c1-16)"
home="$cache/qt-$version-$key"
prefix="$home/prefix"
if [ -f "$home/done" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache/src"
# Qt's configure looks for a relative toolchain path in its own source folder,
# and the installed qt.toolchain.cmake records this one: it must stay here.
install -D -m 644 "$top/cmake/MINGW.cmake" "$home/MINGW.cmake"

find_src() { find "$cache/src" -maxdepth 1 -type d -name "qt6-base-$version*" | head -1; }
src="$(find_src)"
if [ -z "$src" ]; then
    (cd "$cache/src" && apt-get source -qq qt6-base >&2)
    src="$(find_src)"
fi
[ -n "$src" ] || { echo "No Qt $version source in $cache/src" >&2; exit 1; }

build="$home/build"
rm -rf "$build" "$prefix"
mkdir -p "$build"
(
    cd "$build"
    # The host's pkg-config must find nothing: Linux libraries would leak in.
    export PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH=
    "$src/configure" -prefix "$prefix" -qt-host-path /usr "${configure_line[@]}" -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$home/MINGW.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    cmake --build . --parallel "$jobs"
    cmake --install .
) >"$home/build.log" 2>&1 || { echo "Qt build failed: see $home/build.log" >&2; tail -30 "$home/build.log" >&2; exit 1; }
rm -rf "$build"
touch "$home/done"
echo "$prefix"
