#!/usr/bin/env bash
# The MSI under Wine: a silent install puts the programs into Program Files with
# a Start-menu shortcut and an entry in Apps & Features, the installed window
# program finds its DLLs and plugins beside it, and a silent uninstall leaves
# nothing of it behind.
#   msi_check.sh WINE_RUN ENV WORK PROGRAM.exe...
# The first program is installed as the window program, kvl-utility.exe.
set -euo pipefail
wine_run="$1" env_file="$2" work="$3"
shift 3
rm -rf "$work" && mkdir -p "$work/programs"
cp "$1" "$work/programs/kvl-utility.exe"
shift
programs=("$work/programs/kvl-utility.exe")
for program in "$@"; do
    cp "$program" "$work/programs/" && programs+=("$work/programs/$(basename "$program")")
done
here="$(dirname "$0")"
# The first line it prints names the MSI (no pipe into head: an early close of
# it would fail the packaging).
made="$("$here/../../packaging/windows/package.sh" "$env_file" "$work" "${programs[@]}")"
msi="${made%%$'\n'*}"
# shellcheck source=/dev/null
. "$env_file"
prefix="${WINEPREFIX:?}"
installed="$prefix/drive_c/Program Files/$KVL_PRODUCT_NAME"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Per machine; under Wine the shortcut lands in the user's Start menu.
shortcuts() {
    find "$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu" \
         "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu" \
         -iname "$KVL_PRODUCT_NAME*" 2>/dev/null || true
}
uninstall_entry() {
    "$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | grep -A20 "DisplayName.*$KVL_PRODUCT_NAME" || true
}
msi_win="Z:${msi//\//\\}"
[ ! -e "$installed" ] || fail "already installed before the test: $installed"

"$wine_run" msiexec /i "$msi_win" /qn || fail "msiexec /i exited $?"
# A failed check still removes what it installed, for the next run.
trap '"$wine_run" msiexec /x "$msi_win" /qn >/dev/null 2>&1 || true' EXIT
for program in "${programs[@]}"; do
    [ -f "$installed/$(basename "$program")" ] || fail "not installed: $(basename "$program")"
done
[ -f "$installed/platforms/qwindows.dll" ] || fail "no platforms/qwindows.dll"
[ -n "$(shortcuts)" ] || fail "no Start-menu shortcut"
"$wine_run" reg query "HKLM\\Software\\$KVL_PRODUCT_NAME" >/dev/null 2>&1 ||
    fail "no registry key HKLM\\Software\\$KVL_PRODUCT_NAME"
entry="$(uninstall_entry)"
grep -q "DisplayVersion.*$KVL_VERSION" <<<"$entry" || fail "Apps & Features: no version $KVL_VERSION: $entry"
grep -q "Publisher.*$KVL_COMPANY_NAME" <<<"$entry" || fail "Apps & Features: no publisher: $entry"
# Only the installed folder, no DLL from the build's own search path, and Qt's
# Windows platform on a virtual X display.
# The window program runs until it is closed: it is ended after 15 s, and Qt's log
# of its plugins (QT_DEBUG_PLUGINS) says it loaded the Windows platform and the
# native style from its own folder (the package tests' stand-in prints its styles
# and ends by itself).
mkdir -p "$work/bus"
out="$(WINEPATH= WINEQT_DEBUG_PLUGINS=1 WINEQT_FORCE_STDERR_LOGGING=1 KVL_HID_BUS="$work/bus" \
    xvfb-run -a timeout -k 5 15 wine "C:\\Program Files\\$KVL_PRODUCT_NAME\\kvl-utility.exe" 2>&1)" || true
grep -qi "styles:.*windowsvista\|/styles/qwindowsvistastyle.dll\" loaded library" <<<"$out" ||
    fail "the installed program did not load its native style: $(tail -5 <<<"$out")"
grep -qi "styles:\|/platforms/qwindows.dll\" loaded library" <<<"$out" ||
    fail "the installed program did not load the Windows platform: $(tail -5 <<<"$out")"

"$wine_run" msiexec /x "$msi_win" /qn || fail "msiexec /x exited $?"
trap - EXIT
[ ! -e "$installed" ] || fail "left behind: $(find "$installed" | head -5)"
[ -z "$(shortcuts)" ] || fail "shortcut left behind: $(shortcuts)"
[ -z "$(uninstall_entry)" ] || fail "Apps & Features entry left behind"
# The shortcut's own registry value, and its key.
! "$wine_run" reg query "HKLM\\Software\\$KVL_PRODUCT_NAME" >/dev/null 2>&1 ||
    fail "registry key left behind: HKLM\\Software\\$KVL_PRODUCT_NAME"
echo "installed and removed: $(basename "$msi")"
