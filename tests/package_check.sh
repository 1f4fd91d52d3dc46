#!/bin/sh
# Builds the Debian package from a finished build directory into a scratch
# directory and checks what a user gets from it: the program, kvlctl (without the
# widget or GUI libraries), the menu entry, both icons, the udev rule, computed dependencies and
# the post-install step that reloads the udev rules.
#
#   package_check.sh BUILD_DIR
set -u

build=${1:?usage: package_check.sh BUILD_DIR}
id=org.kvlutility.KvlUsbUtility
passed=0
failed=0

pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() { # description, command...
    what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate readelf; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing (packages cmake, dpkg-dev, desktop-file-utils, binutils)"
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
set -- "$work"/out/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "FAIL: expected one .deb in $work/out, found: $*"
    exit 1
fi
deb=$1
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
holds() { grep -qx "$1" "$work/contents"; }
check "holds the program" holds ./usr/bin/kvl-utility
check "holds kvlctl" holds ./usr/bin/kvlctl
check "holds the desktop entry" holds "./usr/share/applications/$id.desktop"
check "holds the 48x48 icon" holds "./usr/share/icons/hicolor/48x48/apps/$id.png"
check "holds the scalable icon" holds "./usr/share/icons/hicolor/scalable/apps/$id.svg"
check "holds the udev rule" holds ./usr/lib/udev/rules.d/70-kvl-utility.rules

dpkg-deb -x "$deb" "$work/root"
check "desktop entry passes desktop-file-validate" \
    desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
# kvlctl runs where no display is: it must not need Qt's GUI or widget libraries.
no_gui() { ! readelf -d "$work/root/usr/bin/kvlctl" | grep -Eq 'NEEDED.*libQt6(Gui|Widgets)'; }
check "kvlctl links no Qt GUI or widget library" no_gui

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends_on() { printf '%s\n' "$depends" | grep -q "$1"; }
check "dependencies computed by shlibdeps (libc6)" depends_on 'libc6'
check "dependencies computed by shlibdeps (Qt widgets)" depends_on 'libqt6widgets6'

dpkg-deb -e "$deb" "$work/control"
check "post-install step is executable" test -x "$work/control/postinst"
reloads() { grep -q 'udevadm control --reload-rules' "$work/control/postinst"; }
check "post-install step reloads the udev rules" reloads

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
