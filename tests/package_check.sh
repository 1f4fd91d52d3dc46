#!/bin/sh
# Builds the Debian package from a finished build directory into a scratch
# directory and checks what a user gets from it: the program, kvlctl (without the
# widget or GUI libraries), the menu entry, both icons, the udev rule, computed dependencies,
# the post-install step that reloads the udev rules, the manual pages, kvlctl's
# bash completion, the AppStream data, the copyright file and changelog, and that
# lintian finds no error or warning.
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

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate readelf appstreamcli lintian man; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing (packages cmake, dpkg-dev, desktop-file-utils, binutils," \
            "appstream, lintian, man-db; scripts/deps.sh installs them)"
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
check "holds the manual page of kvl-utility" holds ./usr/share/man/man1/kvl-utility.1.gz
check "holds the manual page of kvlctl" holds ./usr/share/man/man1/kvlctl.1.gz
check "holds kvlctl's bash completion" holds ./usr/share/bash-completion/completions/kvlctl
check "holds the AppStream data" holds "./usr/share/metainfo/$id.metainfo.xml"
check "holds the copyright file" holds ./usr/share/doc/kvl-usb-utility/copyright
check "holds the changelog" holds ./usr/share/doc/kvl-usb-utility/changelog.Debian.gz

dpkg-deb -x "$deb" "$work/root"
check "desktop entry passes desktop-file-validate" \
    desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
# kvlctl runs where no display is: it must not need Qt's GUI or widget libraries.
no_gui() { ! readelf -d "$work/root/usr/bin/kvlctl" | grep -Eq 'NEEDED.*libQt6(Gui|Widgets)'; }
check "kvlctl links no Qt GUI or widget library" no_gui

# The packaged programs, as a user runs them: --version needs no display.
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/kvl-utility" --version \
    >"$work/version" 2>&1
echo "kvl-utility --version: $(cat "$work/version")"
says_version() { [ "$(cat "$work/version")" = "KVL USB Utility $upstream" ]; }
check "kvl-utility --version names the package's version" says_version

# The manual pages render without a complaint from groff, and kvlctl's names
# every command that its --help lists.
man_clean() {
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$1" 2>&1 >/dev/null) && [ -z "$out" ] ||
        { printf '%s\n' "$out"; return 1; }
}
for page in kvl-utility kvlctl; do
    check "manual page of $page renders cleanly" man_clean "$work/root/usr/share/man/man1/$page.1.gz"
done
"$work/root/usr/bin/kvlctl" --help >"$work/kvlctl.help"
commands=$(awk '/^[^ ]/ { on = $0 == "Commands:" } on && /^  [^ ]/ { print $1 }' "$work/kvlctl.help")
gzip -dc "$work/root/usr/share/man/man1/kvlctl.1.gz" >"$work/kvlctl.1"
page_names_commands() {
    [ -n "$commands" ] || return 1
    for command in $commands; do
        grep -q "^\\\\fB$command\\\\fR" "$work/kvlctl.1" || { echo "no $command"; return 1; }
    done
}
check "manual page of kvlctl names every command of its --help" page_names_commands

# The completion loads in bash and offers the commands of the packaged kvlctl.
completion="$work/root/usr/share/bash-completion/completions/kvlctl"
completes_commands() {
    offered=$(bash -c '. "$1" && COMP_WORDS=(kvlctl "") COMP_CWORD=1 && _kvlctl &&
                       printf "%s\n" "${COMPREPLY[@]}"' bash "$completion") || return 1
    [ "$(printf '%s\n' "$offered" | sort)" = "$(printf '%s\n' $commands | sort)" ]
}
check "bash completion offers the commands of kvlctl --help" completes_commands

metainfo="$work/root/usr/share/metainfo/$id.metainfo.xml"
check "AppStream data passes appstreamcli validate" appstreamcli validate --no-net --strict "$metainfo"
check "AppStream data agrees with the desktop entry and icons" \
    appstreamcli validate-tree --no-net --strict "$work/root"
names_release() { grep -q "<release version=\"$upstream\"" "$metainfo"; }
check "AppStream data names this release" names_release
changelog_names_version() {
    gzip -dc "$work/root/usr/share/doc/kvl-usb-utility/changelog.Debian.gz" | head -1 |
        grep -q "^kvl-usb-utility ($version)" ||
        { echo "packaging/debian/changelog needs an entry for $version"; return 1; }
}
check "changelog's first entry is this version" changelog_names_version

# lintian as Debian's archive runs it: no error and no warning.
lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$work/lintian" 2>&1
lintian_status=$?
grep -v '^running with root privileges' "$work/lintian"
lintian_passed() { [ "$lintian_status" -eq 0 ]; }
check "lintian finds no error or warning" lintian_passed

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
